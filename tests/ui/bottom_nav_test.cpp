/*
 * Sends synthetic mouse and hover events to a ten-entry bottom bar and to the floating account
 * button, then reads back their state, signals and painted pixels. No test waits for motion:
 * finish() moves a running animation to its end, and the mid-motion test sets the animation time
 * by hand. Colours are checked by painting a widget into an image with render() and reading single
 * pixels with at(). Both fixtures start from the dark theme, because the colour tests switch it
 * through config; after a switch, update_style() has to come before the next render.
 */
#include "app/config/config.h"
#include "app/ui/widgets/views/account_fab.h"
#include "app/ui/widgets/views/bottom_nav.h"

#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace velkano::ui {
namespace {

// Each item is a label, an action and an icon key, in that order. The action is the key that
// select(), entry() and itemSelected work with, so actions must differ, while icon keys may
// repeat, as "qr" does.
std::vector<NavMenuItem> ten_sections() {
  return {{QStringLiteral("Печать ячеек"), QStringLiteral("ACTION_CELL_PRINT"), QStringLiteral("qr")},
          {QStringLiteral("Склад"), QStringLiteral("ACTION_WAREHOUSE_BUYERS"), QStringLiteral("warehouse")},
          {QStringLiteral("В пути"), QStringLiteral("goods_on_way"), QStringLiteral("shipping")},
          {QStringLiteral("Выданные"), QStringLiteral("goods_not_in_pickpoint"), QStringLiteral("delivered")},
          {QStringLiteral("Отзывы"), QStringLiteral("ACTION_REVIEWS"), QStringLiteral("reviews")},
          {QStringLiteral("Аналитика"), QStringLiteral("ACTION_DELIVERY_ANALYTICS"), QStringLiteral("analytics")},
          {QStringLiteral("Статистика"), QStringLiteral("ACTION_PVZ_STATS"), QStringLiteral("store")},
          {QStringLiteral("Архив"), QStringLiteral("ACTION_DB_SELECTOR"), QStringLiteral("history")},
          {QStringLiteral("Материалы"), QStringLiteral("ACTION_PRINT_MATERIALS"), QStringLiteral("barcode")},
          {QStringLiteral("QR"), QStringLiteral("ACTION_QR_GENERATOR"), QStringLiteral("qr")}};
}

// Setting the time to the full duration applies the end value and stops the animation, as if it
// had played out. An animation that is not running is left alone.
void finish(QVariantAnimation* animation) {
  if (animation->state() == QAbstractAnimation::Running) animation->setCurrentTime(animation->duration());
}

void finish_all(const MaterialBottomNav& bar) {
  for (NavBarItem* entry : bar.entries()) finish(entry->selection_animation());
}

// Paints into a transparent image and leaves out the window background, so pixels the widget does
// not paint keep alpha 0. The checks of rounded corners and margins rely on this. The image has
// one pixel per logical unit, so widget coordinates can be used directly.
QImage render(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// Keeps the alpha, so comparing the result with an opaque colour also proves that the pixel is
// fully opaque.
QColor at(const QImage& image, QPoint p) { return QColor::fromRgba(image.pixel(p)); }

// Holds a shown bar with ten entries and nothing selected. Tests that need a current entry call
// select() themselves.
struct Nav : ::testing::Test {
  void SetUp() override {
    config::set_current_theme(QStringLiteral("dark"));
    // The fixed 1280 px width is what the pixel positions and the expected entry width of 124 in
    // the tests are based on.
    bar.resize(1280, MaterialBottomNav::kHeight);
    bar.set_items(ten_sections());
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  }
  NavBarItem* entry(const char* key) const { return bar.entry(QString::fromLatin1(key)); }
  // Clicks the middle of the entry's width, 30 px down, in the entry's own coordinates, so the
  // position of the entry in the bar does not matter.
  void click(const char* key) const {
    NavBarItem* e = entry(key);
    QTest::mouseClick(e, Qt::LeftButton, {}, QPoint(e->width() / 2, 30));
  }

  MaterialBottomNav bar;
};

TEST_F(Nav, EntriesFollowTheItemsShareTheWidthAndNoneIsSelectedBeforeSelect) {
  ASSERT_EQ(bar.entries().size(), 10u);
  EXPECT_EQ(bar.height(), 84);
  const auto items = ten_sections();
  for (size_t i = 0; i < items.size(); ++i) {
    const NavBarItem* e = bar.entries()[i];
    EXPECT_EQ(e->label(), items[i].label);
    EXPECT_EQ(e->action(), items[i].action);
    EXPECT_EQ(e->icon_key(), items[i].icon_key);
    EXPECT_EQ(e->width(), 124) << "the 1240 px between the margins shared by ten";
    EXPECT_FALSE(e->is_selected());
    EXPECT_EQ(e->selection_progress(), 0.0);
  }
  EXPECT_FALSE(bar.current_key().has_value());

  bar.select(QStringLiteral("goods_on_way"));
  // QPointer turns null when its object is destroyed, so the check below can tell a deleted entry
  // from one that is only hidden or detached.
  QPointer<NavBarItem> old = bar.entries().front();
  bar.set_items({{QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("qr")},
                 {QStringLiteral("Б"), QStringLiteral("goods_on_way"), QStringLiteral("qr")}});
  // Deletions queued with deleteLater() normally wait for the event loop, which does not run here.
  // This carries them out now.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(old.isNull()) << "earlier entries are discarded";
  ASSERT_EQ(bar.entries().size(), 2u);
  EXPECT_EQ(bar.current_key(), QStringLiteral("goods_on_way")) << "the current key stays";
  EXPECT_FALSE(bar.entries()[1]->is_selected()) << "no selection shows until select()";
}

TEST_F(Nav, AClickSelectsTheEntryBeforeTheSignalAndTheCurrentEntryIgnoresClicks) {
  std::vector<std::pair<QString, bool>> reports;  // key, entry already selected when reported
  // The lookup runs inside the signal, so it records the state at the moment of emission. A
  // listener may therefore rely on the entry already being selected.
  QObject::connect(&bar, &MaterialBottomNav::itemSelected,
                   [&](const QString& key) { reports.emplace_back(key, bar.entry(key)->is_selected()); });
  bar.select(QStringLiteral("ACTION_CELL_PRINT"));
  finish_all(bar);

  click("ACTION_REVIEWS");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, QStringLiteral("ACTION_REVIEWS"));
  EXPECT_TRUE(reports[0].second);
  EXPECT_EQ(bar.current_key(), QStringLiteral("ACTION_REVIEWS"));
  EXPECT_FALSE(entry("ACTION_CELL_PRINT")->is_selected());
  // Settles the first click's motion. Otherwise the Stopped check after the second click could not
  // tell a restarted animation from one still running.
  finish_all(bar);

  click("ACTION_REVIEWS");
  EXPECT_EQ(reports.size(), 1u) << "a click on the current entry emits nothing";
  EXPECT_EQ(entry("ACTION_REVIEWS")->selection_animation()->state(), QAbstractAnimation::Stopped);
  EXPECT_TRUE(entry("ACTION_REVIEWS")->ripple().release_in_progress()) << "its ripple still plays";
}

// A click needs the left button and a release inside the pressed entry. Qt sends the release to
// the widget that took the press, even when the cursor has moved off it, so the last case releases
// on the same entry with x one full entry width further right, which is the matching point in its
// neighbour.
TEST_F(Nav, PressesThatAreNoClickSelectNothing) {
  QSignalSpy selected(&bar, &MaterialBottomNav::itemSelected);
  NavBarItem* store = entry("ACTION_PVZ_STATS");
  const QPoint inside(store->width() / 2, 30);

  struct Case {
    const char* what;
    Qt::MouseButton button;
    QPoint release_at;  // in the pressed entry's coordinates
  };
  const Case cases[] = {
      {"right click", Qt::RightButton, inside},
      {"middle click", Qt::MiddleButton, inside},
      {"released over the next entry", Qt::LeftButton, inside + QPoint(store->width(), 0)},
  };
  for (const Case& c : cases) {
    QTest::mousePress(store, c.button, {}, inside);
    QTest::mouseRelease(store, c.button, {}, c.release_at);
    EXPECT_EQ(selected.count(), 0) << c.what;
    // The pressed state has to be cleared even when nothing was selected, since the cases share
    // one bar and a leftover press would carry into the next.
    EXPECT_FALSE(store->pressed_inside()) << c.what;
    for (NavBarItem* e : bar.entries()) EXPECT_FALSE(e->is_selected()) << c.what;
  }
}

TEST_F(Nav, SelectMarksSilentlyAndContinuesFromTheProgressReached) {
  QSignalSpy selected(&bar, &MaterialBottomNav::itemSelected);
  NavBarItem* a = entry("ACTION_WAREHOUSE_BUYERS");
  NavBarItem* b = entry("goods_on_way");

  bar.select(QStringLiteral("ACTION_WAREHOUSE_BUYERS"));
  EXPECT_EQ(selected.count(), 0);
  a->selection_animation()->setCurrentTime(140);  // half of the 280 ms selection
  // The value at half time depends on the easing curve, so it is only bounded: far enough from 0
  // and from 1 to show a real position in mid-motion.
  const qreal reached = a->selection_progress();
  ASSERT_GT(reached, 0.3);
  ASSERT_LT(reached, 1.0);

  bar.select(QStringLiteral("ACTION_WAREHOUSE_BUYERS"));  // again, mid-motion: the motion runs on
  // The event loop does not run between these lines, so the time stays at 140 unless select()
  // restarts the animation.
  EXPECT_EQ(a->selection_animation()->currentTime(), 140);

  bar.select(QStringLiteral("goods_on_way"));  // away mid-motion: back from where it was
  // Starting the way back at the value reached avoids a visible jump, which a fixed start at 1.0
  // would cause.
  EXPECT_DOUBLE_EQ(a->selection_animation()->startValue().toReal(), reached);
  EXPECT_EQ(a->selection_animation()->endValue().toReal(), 0.0);
  finish_all(bar);
  EXPECT_EQ(a->selection_progress(), 0.0);
  EXPECT_EQ(b->selection_progress(), 1.0);

  bar.select(QStringLiteral("goods_on_way"));  // settled: nothing restarts
  EXPECT_EQ(b->selection_animation()->state(), QAbstractAnimation::Stopped);

  // A key that matches no entry clears the selection instead of keeping the old one, and still
  // emits nothing.
  bar.select(QStringLiteral("no_such_section"));
  finish_all(bar);
  for (NavBarItem* e : bar.entries()) EXPECT_FALSE(e->is_selected());
  EXPECT_EQ(selected.count(), 0);
}

TEST_F(Nav, PillIconAndBarPaintInEachThemesColours) {
  struct Case {
    const char* theme;
    QColor pill, background, top_line;
  };
  const Case cases[] = {{"dark", QColor("#51495E"), QColor("#161618"), QColor("#2A2A2E")},
                        {"light", QColor("#E9DFF5"), QColor("#FFFFFF"), QColor("#E5E5EA")}};
  bar.select(QStringLiteral("ACTION_CELL_PRINT"));
  finish_all(bar);
  // The pill is centred on the entry, so the samples are offsets from this x. At a width of 72 it
  // reaches 36 px to each side: 34 is still pill and 38 is already bar.
  const int cx = entry("ACTION_CELL_PRINT")->geometry().center().x();
  const int other_cx = entry("goods_on_way")->geometry().center().x();
  for (const Case& c : cases) {
    config::set_current_theme(QString::fromLatin1(c.theme));
    bar.update_style();
    const QImage image = render(bar);
    EXPECT_EQ(at(image, {cx - 30, 25}), c.pill) << c.theme << ": the selected entry's pill";
    EXPECT_EQ(at(image, {cx + 34, 25}), c.pill) << c.theme << ": 72 px wide when selected";
    EXPECT_EQ(at(image, {cx + 38, 25}), c.background) << c.theme;
    EXPECT_EQ(at(image, {other_cx - 30, 25}), c.background) << c.theme << ": no pill on the others";
    EXPECT_EQ(at(image, {640, 0}), c.top_line) << c.theme;
    // Row 83 is the last of the bar's 84. Its left end is cut away by the rounding while its
    // middle is painted, so together the two samples show a rounded corner and not a missing row.
    EXPECT_EQ(qAlpha(image.pixel(0, 83)), 0) << c.theme << ": the bottom corners are rounded";
    EXPECT_EQ(at(image, {640, 83}), c.background) << c.theme;
    EXPECT_EQ(entry("ACTION_CELL_PRINT")->selection_progress(), 1.0) << "a theme change keeps the progress";
  }
}

TEST_F(Nav, HoverTintsTheEntryAndFadesAway) {
  NavBarItem* e = entry("ACTION_REVIEWS");
  // The event is sent straight to the entry, so the test does not depend on where the real cursor
  // is.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(e, &enter);
  finish(e->hover_animation());
  EXPECT_EQ(e->hover_progress(), 1.0);
  // This point is 4 px from the entry's left edge, well clear of the centred pill. White at alpha
  // 12 lifts the bar's red from 22 to about 33, since 22 + 233 × 12 / 255 is roughly 33.
  const QColor tinted = at(render(bar), e->geometry().topLeft() + QPoint(4, 70));
  EXPECT_GT(tinted.red(), QColor("#161618").red()) << "white at alpha 12 over the bar";

  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(e, &leave);
  EXPECT_EQ(e->hover_animation()->endValue().toReal(), 0.0);
  EXPECT_EQ(e->hover_animation()->duration(), 180);
  finish(e->hover_animation());
  EXPECT_EQ(at(render(bar), e->geometry().topLeft() + QPoint(4, 70)), QColor("#161618"));
}

// ---- The employee button --------------------------------------------------------------------------

// Counts the presses its children pass on.
class PressCounter final : public QWidget {
 public:
  int presses = 0;

 protected:
  // Qt passes a mouse press on to the parent when the child ignores it, so the count shows which
  // presses the button declined. Accepting it ends the journey here.
  void mousePressEvent(QMouseEvent* event) override {
    ++presses;
    event->accept();
  }
};

struct Fab : ::testing::Test {
  void SetUp() override {
    config::set_current_theme(QStringLiteral("dark"));
    parent.resize(300, 200);
    fab->move(100, 50);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
  }
  PressCounter parent;
  // The parent owns the button and deletes it. It must stay declared above this member, because
  // the initializer already uses it.
  MaterialAccountFab* fab = new MaterialAccountFab(&parent);
};

// The widget is 80 by 80, but the clickable square is smaller and leaves a margin for the shadow.
// Presses on that margin, or with another button, are left to what lies behind. A left press
// inside the square is kept even when its release misses, so that case passes on 0 presses and
// still gives no click.
TEST_F(Fab, OnlyALeftClickInsideTheSquareClicksAndMarginPressesArePassedOn) {
  QSignalSpy clicked(fab, &MaterialAccountFab::clicked);
  EXPECT_EQ(fab->size(), QSize(80, 80));
  EXPECT_EQ(fab->focusPolicy(), Qt::NoFocus);

  QTest::mouseClick(fab, Qt::LeftButton, {}, QPoint(40, 36));
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(parent.presses, 0);

  struct Case {
    const char* what;
    Qt::MouseButton button;
    QPoint press, release;
    int passed_on;
  };
  const Case cases[] = {
      {"press on the margin below the square", Qt::LeftButton, {40, 76}, {40, 76}, 1},
      {"press on the left margin", Qt::LeftButton, {3, 36}, {3, 36}, 1},
      {"right press in the square", Qt::RightButton, {40, 36}, {40, 36}, 1},
      {"released beside the square", Qt::LeftButton, {40, 36}, {40, 78}, 0},
  };
  for (const Case& c : cases) {
    // The counter runs on over the cases, so each one is judged by its increase. The click count
    // instead stays at 1, from the proper click above.
    const int before = parent.presses;
    QTest::mousePress(fab, c.button, {}, c.press);
    QTest::mouseRelease(fab, c.button, {}, c.release);
    EXPECT_EQ(clicked.count(), 1) << c.what;
    EXPECT_EQ(parent.presses - before, c.passed_on) << c.what;
    EXPECT_FALSE(fab->pressed_inside()) << c.what;
  }
}

TEST_F(Fab, HoverAnswersOverTheMarginAndBlendsTheButtonColour) {
  struct Case {
    const char* theme;
    QColor rest, hover;
  };
  const Case cases[] = {{"dark", QColor("#633B48"), QColor("#754A58")},
                        {"light", QColor("#7D5260"), QColor("#8E6170")}};
  const QPoint on_button(15, 36);  // inside the square, clear of the corners and the glyph
  for (const Case& c : cases) {
    config::set_current_theme(QString::fromLatin1(c.theme));
    fab->update_style();
    EXPECT_EQ(at(render(*fab), on_button), c.rest) << c.theme;

    // Unlike a press, hovering counts over the whole widget: the cursor enters at (2, 77), outside
    // the square, and the square still changes colour.
    QEnterEvent enter(QPointF(2, 77), QPointF(2, 77), QPointF(2, 77));  // the margin
    QCoreApplication::sendEvent(fab, &enter);
    EXPECT_EQ(fab->hover_animation()->duration(), 170);
    finish(fab->hover_animation());
    EXPECT_EQ(at(render(*fab), on_button), c.hover) << c.theme;

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(fab, &leave);
    finish(fab->hover_animation());
    // Back at 0, the next theme's first sample shows the resting colour and not a blend with the
    // hover colour.
    EXPECT_EQ(fab->hover_progress(), 0.0);
  }
  // Taken after the loop, so these samples show the light theme with the hover gone.
  const QImage image = render(*fab);
  // rgb() drops the alpha, so only the glyph's colour is compared.
  EXPECT_EQ(at(image, {40, 31}).rgb(), QColor("#FFD8E4").rgb()) << "the filled account glyph";
  EXPECT_GT(qAlpha(image.pixel(40, 70)), 0) << "the shadow 4 px below the square";
  EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0) << "the margin stays transparent";
}

}  // namespace
}  // namespace velkano::ui
