/*
 * Drives the ripple widgets with synthetic mouse events and checks signal counts, ripple state,
 * clipboard text and rendered pixels. The animations are never waited for: the tests push them to
 * a chosen time with setCurrentTime, and call the fade step directly where a timer would have
 * started it. The theme and the clipboard outlive a single test, so the fixture sets the theme
 * before each test, and a test that needs known clipboard text writes it first. Widgets are mostly
 * rendered or clicked without being shown.
 */
#include "app/config/config.h"
#include "app/ui/styles.h"
#include "app/ui/widgets/feedback/toast.h"
#include "app/ui/widgets/ripple/copy_item.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "app/ui/widgets/ripple/ripple_delegate.h"
#include "app/ui/widgets/ripple/selection_check_box.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace velkano::ui {
namespace {

struct Controls : ::testing::Test {
  // The theme is process-wide and DelegateWashesTheHoveredRowByItsProgress ends on the light one,
  // so it is set again before each test. The expected alpha of 35 further down depends on this.
  void SetUp() override { config::set_current_theme(QStringLiteral("dark")); }
};

TEST_F(Controls, RippleButtonClicksOncePerClickAndNotForADragOut) {
  RippleButton button(QStringLiteral("Печать"));
  button.resize(120, 40);
  QSignalSpy clicked(&button, &QPushButton::clicked);
  QSignalSpy pressed(&button, &QPushButton::pressed);

  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(60, 20));
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(pressed.count(), 1);
  // After a complete click the disc is still on its way out: the release has been taken, but
  // growth and fade are left to the animations.
  EXPECT_TRUE(button.ripple().release_in_progress());

  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(60, 20));
  // The point (200, 80) lies outside the 120 by 40 button, so QPushButton drops the click and the
  // count stays at 1. The ripple must still end its press, or the disc would stay held with no
  // later release to end it.
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(200, 80));  // let go beside the button
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_FALSE(button.ripple().is_pressed());
}

TEST_F(Controls, RippleButtonNeverTakesFocusNorIsDefaultAndCarriesItsStyleClass) {
  RippleButton button(QStringLiteral("OK"));
  EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
  // Inside a dialog a QPushButton is auto-default unless told otherwise, and Enter could then
  // trigger it.
  EXPECT_FALSE(button.autoDefault());
  EXPECT_FALSE(button.isDefault());
  EXPECT_EQ(button.property("class").toString(), QStringLiteral("RippleButton"));
  ContextMenuButton row(QStringLiteral("Копировать"), QStringLiteral("copy"), QStringLiteral("Ctrl+C"));
  EXPECT_EQ(row.property("class").toString(), QStringLiteral("MenuButton"));
  // The row keeps its caption out of QPushButton's text, so code that needs the words must ask
  // label() and not text().
  EXPECT_EQ(row.text(), QString());
  EXPECT_EQ(row.label(), QStringLiteral("Копировать"));
  EXPECT_EQ(row.height(), 40);
  EXPECT_EQ(row.minimumWidth(), 226);
}

TEST_F(Controls, DisabledRippleButtonStartsNoRipple) {
  RippleButton button(QStringLiteral("OK"));
  button.resize(100, 40);
  button.setEnabled(false);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton, {});
  QCoreApplication::sendEvent(&button, &press);  // Qt drops it before the handler
  // The maximum radius stays 0 until a press computes it, so this shows that no press reached the
  // ripple.
  EXPECT_EQ(button.ripple().max_radius(), 0);
}

TEST_F(Controls, ContextMenuRowsPaintTheirLabelsInEveryState) {
  // A row with an unknown icon keeps its label at x 40; a disabled row still paints.
  for (const bool enabled : {true, false}) {
    ContextMenuButton row(QStringLiteral("Вставить"), QStringLiteral("no_such_icon"));
    row.resize(226, 40);
    row.setEnabled(enabled);
    row.setStyleSheet(get_app_stylesheet(QStringLiteral("dark")));
    QImage image(226, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    // DrawWindowBackground is left out of the flags, so the black fill survives and a pixel that
    // differs from black is something the row drew.
    row.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    int first_ink = -1;
    // Scans column by column from the left. The break leaves the inner loop only; the outer one
    // stops through its first_ink condition. If the row painted nothing, first_ink stays -1 and
    // the lower bound below fails.
    for (int x = 0; x < 226 && first_ink < 0; ++x) {
      for (int y = 0; y < 40; ++y) {
        if (image.pixelColor(x, y) != QColor(Qt::black)) {
          first_ink = x;
          break;
        }
      }
    }
    EXPECT_GE(first_ink, 40) << enabled;
    // The ten pixels of slack leave room for the blank space before the first glyph, which depends
    // on the font.
    EXPECT_LT(first_ink, 50) << enabled;
  }
}

TEST_F(Controls, CheckBoxPaintedStateFollowsToggledOnly) {
  MaterialSelectionCheckBox box(QStringLiteral("Возвраты"));
  QSignalSpy toggled(&box, &QAbstractButton::toggled);
  EXPECT_EQ(box.selection_progress(), 0);

  box.setChecked(true);  // programmatic: emits and animates over 280 ms
  EXPECT_EQ(toggled.count(), 1);
  EXPECT_EQ(box.selection_animation()->state(), QAbstractAnimation::Running);
  EXPECT_EQ(box.selection_animation()->duration(), 280);
  // Setting the time to the full duration takes the animation to its end value at once, without an
  // event loop.
  box.selection_animation()->setCurrentTime(280);
  EXPECT_EQ(box.selection_progress(), 1.0);

  // Clears the check without emitting toggled, so the count stays at 1, and skips the animation:
  // progress reads 0.0 straight away.
  box.set_checked_state(false);  // silent and at once
  EXPECT_EQ(toggled.count(), 1);
  EXPECT_FALSE(box.isChecked());
  EXPECT_EQ(box.selection_progress(), 0.0);

  // Here the animation runs although toggled was not emitted, so set_checked_state has to start it
  // itself and cannot lean on the signal.
  box.set_checked_state(true, /*animate=*/true);
  EXPECT_EQ(toggled.count(), 1);
  EXPECT_EQ(box.selection_animation()->state(), QAbstractAnimation::Running);
  EXPECT_EQ(box.selection_animation()->endValue().toReal(), 1.0);

  // With signals blocked, setChecked changes the checked flag but toggled is never emitted. The
  // animation started above keeps its end value of 1.0, so the box still paints as checked while
  // isChecked() is false. Code that must stay silent should therefore use set_checked_state.
  box.blockSignals(true);
  box.setChecked(false);  // not painted: nothing followed toggled
  box.blockSignals(false);
  box.selection_animation()->setCurrentTime(280);
  EXPECT_EQ(box.selection_progress(), 1.0);
}

TEST_F(Controls, CheckBoxUserClickOnTheLabelTogglesItAndRipplesAtTheBox) {
  MaterialSelectionCheckBox box(QStringLiteral("Дорогие товары"));
  box.resize(box.sizeHint());
  QSignalSpy toggled(&box, &QAbstractButton::toggled);
  QSignalSpy clicked(&box, &QAbstractButton::clicked);
  // Ten pixels in from the right edge falls on the text, well away from the box on the left.
  const QPoint on_label(box.width() - 10, 20);
  QTest::mousePress(&box, Qt::LeftButton, {}, on_label);
  // The ripple starts at the centre of the state rectangle and not at the press point, so a press
  // on the label looks the same as one on the box.
  EXPECT_EQ(box.ripple().ripple_pos(), box.state_rect().center());
  // The distance from the centre to a corner of a 32 by 32 square is sqrt(512), about 22.6, and
  // 1.15 times that gives about 26.0.
  EXPECT_DOUBLE_EQ(box.ripple().max_radius(), 1.15 * std::sqrt(16.0 * 16 + 16 * 16));
  QTest::mouseRelease(&box, Qt::LeftButton, {}, on_label);
  EXPECT_TRUE(box.isChecked());
  EXPECT_EQ(toggled.count(), 1);
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(box.focusPolicy(), Qt::NoFocus);
}

TEST_F(Controls, CheckBoxSizeHintIsTextPlus56By40) {
  MaterialSelectionCheckBox empty;
  // With no text the text width adds nothing, which leaves the fixed 56 by 40.
  EXPECT_EQ(empty.sizeHint(), QSize(56, 40));
  EXPECT_EQ(empty.minimumSizeHint(), QSize(56, 40));
}

TEST_F(Controls, CheckBoxTickDrawsItselfWhileTheBoxFills) {
  // Render the box at fixed progress values and look at the tick's second stroke (toward C).
  MaterialSelectionCheckBox box;
  box.resize(60, 40);
  // Pins the progress at s. With equal start and end values the interpolation yields s whatever
  // the easing curve does, and stopping first keeps a running animation from moving on. Each call
  // sets everything anew, so the order of the renders below does not matter.
  const auto render_at = [&box](qreal s) {
    box.selection_animation()->stop();
    box.selection_animation()->setStartValue(s);
    box.selection_animation()->setEndValue(s);
    box.selection_animation()->setCurrentTime(0);
    QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    box.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  };
  // A point near C (15.6, 6.2 from the box corner at 10, 10): white only when the second stroke
  // is nearly complete.
  const QPoint near_c(10 + 15, 10 + 7);
  EXPECT_LT(render_at(0.42).pixelColor(near_c).lightness(), 200);
  EXPECT_GT(render_at(1.0).pixelColor(near_c).lightness(), 200);
  // No tick at 0.02: the first stroke's middle stays as dark as the barely begun fill.
  const QPoint on_first_stroke(10 + 6, 10 + 12);
  EXPECT_LT(render_at(0.02).pixelColor(on_first_stroke).lightness(), 30);
  // White at alpha 134 over plain black would give a lightness of 134, so passing 150 also takes
  // the light of the fill beneath the tick.
  EXPECT_GT(render_at(0.42).pixelColor(on_first_stroke).lightness(), 150);  // tick at alpha 134
}

TEST_F(Controls, CopyRowCopiesTheValueAndReportsItOnTheToast) {
  // The window is declared before the toast and the row, so these stack children are destroyed
  // first and detach themselves. In the opposite order the window would try to delete objects that
  // live on the stack.
  QWidget window;
  window.resize(400, 300);
  MinimalToast toast(&window);
  window.show();
  // The shown text is masked while the value to copy is passed separately as a number. It does not
  // fit in 32 bits, hence the LL suffix.
  CopyRippleItem row(QStringLiteral("Телефон"), QStringLiteral("+799*****1234"), QVariant(79991231234LL), &toast,
                     &window);
  row.resize(300, 60);
  ASSERT_NE(row.title_label(), nullptr);
  QTest::mouseClick(row.val_lbl(), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("79991231234"));
  // The toast names the copied value, not the masked text on the label.
  EXPECT_EQ(toast.label()->text(), QStringLiteral("Скопировано: 79991231234"));
  EXPECT_TRUE(row.val_lbl()->wordWrap());
  EXPECT_EQ(row.val_lbl()->cursor().shape(), Qt::PointingHandCursor);

  // Without a title no title label is created, so title_label() is null and callers must check it.
  // A null toast is accepted as well.
  CopyRippleItem untitled(QString(), QStringLiteral("A1"), QStringLiteral("A1"), nullptr);
  EXPECT_EQ(untitled.title_label(), nullptr);
  QTest::mouseClick(untitled.val_lbl(), Qt::LeftButton);  // copies silently
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("A1"));
}

TEST_F(Controls, ReplacedClickActionNeitherRipplesNorCopies) {
  // Puts known text on the clipboard, so that a copy made by mistake would show up as a change.
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  CopyRippleItem row(QString(), QStringLiteral("Товар"), QStringLiteral("copy me"), nullptr);
  int actions = 0;
  // The action takes the place of the built-in copy and does not run in addition to it.
  row.val_lbl()->set_click_action([&] { ++actions; });
  for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    // With no position given, QTest aims at the centre of the widget.
    QTest::mousePress(row.val_lbl(), button);
    QTest::mouseRelease(row.val_lbl(), button);
  }
  EXPECT_EQ(actions, 3) << "the release of any button runs the action";
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

// A table view that reports a fixed hover row, as the kit's table view does.
class HoverView final : public QTableView, public HoverRowSource {
 public:
  int hover_row() const override { return row; }
  qreal hover_progress() const override { return progress; }
  // No model row has the index -1, so the view reports no hovered row until a test sets one.
  int row = -1;
  qreal progress = 0;
};

TEST_F(Controls, CopyRowValueHeightFollowsWhatShapesItsText) {
  struct Case {
    const char* what;
    std::function<void(QLabel&)> change;
  };
  // Each case alters one thing that the height of wrapped text depends on. A new label property
  // that affects the layout belongs in this table too.
  const Case cases[] = {
      {"longer text", [](QLabel& label) { label.setText(label.text().repeated(3)); }},
      {"wider letter spacing",  // the style sheet sets the size and weight
       [](QLabel& label) {
         QFont font = label.font();
         font.setLetterSpacing(QFont::AbsoluteSpacing, 8);
         label.setFont(font);
       }},
      {"font from a style sheet", [](QLabel& label) { label.setStyleSheet(QStringLiteral("font-size: 28px;")); }},
      {"wider margins", [](QLabel& label) { label.setContentsMargins(70, 6, 70, 6); }},
      {"an indent", [](QLabel& label) { label.setIndent(90); }},
      {"no word wrap", [](QLabel& label) { label.setWordWrap(false); }},
  };
  // A change may leave the line count alone at one width, so three are measured and the two lists
  // need to differ in one place only.
  const int widths[] = {120, 200, 360};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CopyRippleItem row(QString(), QStringLiteral("Куртка демисезонная мужская, размер 48, цвет тёмно-синий"), QString(),
                       nullptr);
    ClickableRippleLabel& label = *row.val_lbl();
    // Polishing applies the style sheet's font. Doing it before the first measurement keeps a late
    // polish from being mistaken for the effect of the change.
    label.ensurePolished();
    std::vector<int> before;
    for (int width : widths) {
      before.push_back(label.heightForWidth(width));
      // The qualified call skips the override and asks QLabel itself, which serves as the
      // reference answer.
      EXPECT_EQ(before.back(), label.QLabel::heightForWidth(width)) << width;
      // Asking twice checks that a repeated call at the same width gives the same height as the
      // first.
      EXPECT_EQ(label.heightForWidth(width), before.back()) << "asked again";
    }
    c.change(label);
    std::vector<int> after;
    for (int width : widths) {
      after.push_back(label.heightForWidth(width));
      EXPECT_EQ(after.back(), label.QLabel::heightForWidth(width)) << width;
    }
    // Guards the test itself: if a change had no effect on the height, an outdated answer would
    // still match QLabel's and prove nothing.
    EXPECT_NE(after, before) << "the change shapes the text differently";
  }
}

TEST_F(Controls, DelegateMovesItsRippleToTheNewlyPressedCell) {
  HoverView view;
  QStandardItemModel model(3, 2);
  view.setModel(&model);
  // setItemDelegate does not take ownership, so the view is passed as the parent and deletes the
  // delegate.
  auto* delegate = new MaterialRippleDelegate(&view);
  view.setItemDelegate(delegate);
  view.resize(300, 200);
  const QModelIndex first = model.index(0, 0);
  const QModelIndex second = model.index(1, 1);

  delegate->press_ripple(first, view.visualRect(first).center());
  delegate->release_ripple();
  // The cell is remembered after the release because its disc still has to grow out and fade
  // there.
  EXPECT_EQ(delegate->ripple_index(), first);
  delegate->press_ripple(second, view.visualRect(second).center());
  // A press on another cell takes the single ripple over at once, while the first one is still
  // ending.
  EXPECT_EQ(delegate->ripple_index(), second);
  EXPECT_EQ(delegate->ripple().ripple_alpha(), 35);
  delegate->release_ripple();
  // Stands in for the release timer. The release must come first, because the engine ignores a
  // fade while a press is held.
  delegate->ripple().begin_ripple_fade();
  delegate->ripple().alpha_anim()->setCurrentTime(620);
  EXPECT_FALSE(delegate->ripple_index().isValid());  // the override forgot the cell

  // A release with nothing pressed does nothing.
  delegate->release_ripple();
  EXPECT_FALSE(delegate->ripple().release_in_progress());
}

TEST_F(Controls, DelegateWashesTheHoveredRowByItsProgress) {
  for (const bool dark : {true, false}) {
    config::set_current_theme(dark ? QStringLiteral("dark") : QStringLiteral("light"));
    HoverView view;
    QStandardItemModel model(2, 1);
    view.setModel(&model);
    auto* delegate = new MaterialRippleDelegate(&view);
    view.row = 1;
    view.progress = 0.5;
    QImage image(50, 20, QImage::Format_ARGB32_Premultiplied);
    // On a transparent image the alpha of a pixel is exactly the alpha of the wash painted there.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 50, 20);
    // The option carries no widget, so the hover row and progress have to come from the view
    // handed to the constructor. Row 1 is the hovered one and its item is empty, so no text covers
    // the pixel read below.
    delegate->paint(&painter, option, model.index(1, 0));
    painter.end();
    EXPECT_EQ(qAlpha(image.pixel(25, 10)), dark ? 6 : 4) << dark;
  }
}

}  // namespace
}  // namespace velkano::ui
