/*
 * Feeds synthetic mouse, wheel, enter and leave events to RippledTableView and SmoothScrollArea
 * and checks the state they expose afterwards. Events go out with sendEvent, so a handler has run
 * before the next expectation. Animations are mostly jumped to a chosen time instead of waited
 * for, which keeps fades and glides independent of the clock. Work put off to the event loop, such
 * as repaints and clearing the current cell, shows up after processEvents. Two fixtures build a
 * new widget for each test, so no scroll position or hover row carries over.
 */
#include "app/config/config.h"
#include "app/ui/widgets/feedback/toast.h"
#include "app/ui/widgets/views/smooth_scroll.h"
#include "app/ui/widgets/views/table_view.h"
#include "tests/support/plain_table_model.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkano::ui {
namespace {

using test_support::PlainTableModel;

// Cell (1, 1) is empty; every other cell reads "r<row>c<column>".
QString text_with_a_gap(int row, int column) {
  if (row == 1 && column == 1) return {};
  return QStringLiteral("r%1c%2").arg(row).arg(column);
}

// pos is in the target's own coordinates. button is what caused the event and buttons what is held
// after it, so a move passes NoButton with the held set and a release passes an empty set.
void send_mouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

// Forty rows of 30 px and six columns of 100 px make 1200 by 600 px of content in a 420 by 260
// view, so both scroll bars have room to move.
struct TableFixture : ::testing::Test {
  void SetUp() override {
    config::set_current_theme(QStringLiteral("dark"));
    view.setModel(&model);
    view.resize(420, 260);
    view.horizontalHeader()->setDefaultSectionSize(100);
    view.verticalHeader()->setDefaultSectionSize(30);
    view.show();
  }
  QWidget* viewport() { return view.viewport(); }
  // visualRect answers for the current scroll offset, so a point taken before scrolling lies over
  // another cell afterwards.
  QPoint cell(int row, int column) { return view.visualRect(model.index(row, column)).center(); }
  void move_to(QPoint pos, Qt::MouseButtons buttons = Qt::NoButton) {
    send_mouse(viewport(), QEvent::MouseMove, pos, Qt::NoButton, buttons);
  }
  void press(QPoint pos, Qt::MouseButton button) {
    send_mouse(viewport(), QEvent::MouseButtonPress, pos, button, button);
  }
  void release(QPoint pos, Qt::MouseButton button) {
    send_mouse(viewport(), QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
  }
  // The pointer leaves the whole view: the viewport hears of it first, then the view.
  void leave() {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(viewport(), &event);
    QApplication::sendEvent(&view, &event);
  }
  void finish_hover_animation() {
    // Setting the last moment stops the animation and emits finished, so whatever hangs on the end
    // of a fade, such as forgetting the hover row, has happened on return.
    QVariantAnimation* anim = view.hover_animation();
    anim->setCurrentTime(anim->duration());
  }

  // Declared before the view that points to it: members are destroyed in reverse order, so the
  // view goes first.
  PlainTableModel model{40, 6, &text_with_a_gap};
  RippledTableView view;
};

TEST_F(TableFixture, KeepsNoFocusNoSelectionAndScrollsPerPixel) {
  EXPECT_EQ(view.focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(view.selectionMode(), QAbstractItemView::NoSelection);
  EXPECT_EQ(view.verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
  EXPECT_EQ(view.horizontalScrollMode(), QAbstractItemView::ScrollPerPixel);
  EXPECT_TRUE(viewport()->hasMouseTracking());
  EXPECT_EQ(view.itemDelegate(), view.ripple_delegate());
  EXPECT_TRUE(view.copy_on_click());
  EXPECT_TRUE(view.copy_blocked_columns().isEmpty());
  EXPECT_TRUE(view.clickable_columns().isEmpty());
  EXPECT_EQ(view.hover_row(), -1);
}

// Walks one hover through its life: fade in, move within the row, jump to the next row, fade out.
// One progress value serves one row at a time, so the old row loses its tint at once on a jump.
TEST_F(TableFixture, HoverRowFadesInDropsAtOnceOnAMoveAndFadesOutOnLeaving) {
  QVariantAnimation* anim = view.hover_animation();
  move_to(cell(2, 0));
  EXPECT_EQ(view.hover_row(), 2);
  EXPECT_EQ(anim->state(), QAbstractAnimation::Running);
  EXPECT_EQ(anim->duration(), 190);
  EXPECT_EQ(anim->easingCurve().type(), QEasingCurve::OutCubic);
  finish_hover_animation();
  EXPECT_DOUBLE_EQ(view.hover_progress(), 1.0);

  move_to(cell(2, 3));  // same row: nothing restarts
  EXPECT_EQ(anim->state(), QAbstractAnimation::Stopped);

  move_to(cell(3, 0));  // the next row starts from nothing
  EXPECT_EQ(view.hover_row(), 3);
  EXPECT_DOUBLE_EQ(view.hover_progress(), 0.0);
  // This is half of the 190 ms, where OutCubic gives 1 - 0.5^3 = 0.875 instead of a linear 0.5.
  anim->setCurrentTime(95);
  const qreal halfway = view.hover_progress();
  EXPECT_GT(halfway, 0.5);  // OutCubic runs ahead
  EXPECT_LT(halfway, 1.0);

  leave();  // fades from where it is, keeps the row until the fade has ended
  EXPECT_DOUBLE_EQ(anim->startValue().toReal(), halfway);
  EXPECT_DOUBLE_EQ(anim->endValue().toReal(), 0.0);
  EXPECT_EQ(view.hover_row(), 3);
  finish_hover_animation();
  EXPECT_EQ(view.hover_row(), -1);

  move_to(QPoint(view.viewport()->width() - 2, 5));  // right of the last column: over no cell
  EXPECT_EQ(view.hover_row(), 0);
  // Six columns of 40 px end at x = 240, left of the probed point, which now hits no cell. At 100
  // px they reached 600, past the viewport's edge, and the same point fell on row 0.
  view.horizontalHeader()->setDefaultSectionSize(40);
  move_to(QPoint(view.viewport()->width() - 2, 5));
  EXPECT_EQ(view.hover_row(), -1);
}

// A leave of the viewport alone must not start the fade; a leave of the view must. Fading on the
// first would make the tint blink whenever the pointer crosses to the header or a scroll bar.
TEST_F(TableFixture, TheTintStaysOverTheHeaderAndTheScrollBarsAndFadesOnlyOffTheView) {
  move_to(cell(2, 0));
  finish_hover_animation();
  ASSERT_DOUBLE_EQ(view.hover_progress(), 1.0);
  // The pointer moves from the rows onto a part of the view outside its viewport: the viewport
  // hears a leave, the part an enter, the view itself nothing.
  for (QWidget* part : std::initializer_list<QWidget*>{view.horizontalHeader(), view.verticalScrollBar()}) {
    QEvent leave_viewport(QEvent::Leave);
    QApplication::sendEvent(viewport(), &leave_viewport);
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(part->mapToGlobal(QPoint(2, 2))));
    QApplication::sendEvent(part, &enter);
    EXPECT_EQ(view.hover_animation()->state(), QAbstractAnimation::Stopped) << part->metaObject()->className();
    EXPECT_DOUBLE_EQ(view.hover_progress(), 1.0) << part->metaObject()->className();
    EXPECT_EQ(view.hover_row(), 2);
  }
  QEvent leave_view(QEvent::Leave);
  QApplication::sendEvent(&view, &leave_view);
  EXPECT_EQ(view.hover_animation()->state(), QAbstractAnimation::Running);
  EXPECT_DOUBLE_EQ(view.hover_animation()->endValue().toReal(), 0.0);
  finish_hover_animation();
  EXPECT_EQ(view.hover_row(), -1);
}

// The fade-out and the next fade-in share one animation, so the end of the second can trigger the
// clearing step left over from the first. Clearing without a look at the progress would wipe row 4
// under the pointer.
TEST_F(TableFixture, ComingBackBeforeTheFadeOutEndedKeepsTheNewRow) {
  move_to(cell(1, 0));
  finish_hover_animation();
  leave();
  leave();  // a second leave adds no second clearing step
  view.hover_animation()->setCurrentTime(60);
  move_to(cell(4, 0));       // the stop does not count as the fade's end
  finish_hover_animation();  // the clearing step runs here, finds full strength, changes nothing
  EXPECT_EQ(view.hover_row(), 4);
  EXPECT_DOUBLE_EQ(view.hover_progress(), 1.0);
  // ...and it ran only once: a later fade-in end with nothing pending leaves the row as well.
  move_to(cell(5, 0));
  finish_hover_animation();
  EXPECT_EQ(view.hover_row(), 5);
}

// Records the regions the viewport paints.
struct PaintLog final : QObject {
  // Returning false passes the event on, so the viewport still paints while the filter notes the
  // region.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(event)->region());
    return false;
  }
  std::vector<QRegion> regions;
};

// Repainting the whole viewport on each animation step would pass the other hover tests; this one
// catches it by comparing painted regions with row strips.
TEST_F(TableFixture, HoverRepaintsOnlyTheStripsOfTheRowsWhoseWashChanges) {
  PaintLog log;
  viewport()->installEventFilter(&log);
  // Paints left over from showing the view are flushed first, so that they are not charged to the
  // hover.
  QCoreApplication::processEvents();
  const auto strip = [this](int row) {
    return QRegion(0, view.rowViewportPosition(row), viewport()->width(), view.rowHeight(row));
  };
  const auto painted = [&] {
    log.regions.clear();
    QCoreApplication::processEvents();
    QRegion all;
    for (const QRegion& r : log.regions) all += r;
    return all;
  };

  // True for an empty region too, so the first check below accepts that no paint comes while the
  // progress is still 0.
  const auto within = [](const QRegion& region, const QRegion& bounds) { return (region - bounds).isEmpty(); };

  move_to(cell(2, 0));
  EXPECT_TRUE(within(painted(), strip(2)));
  view.hover_animation()->setCurrentTime(60);
  EXPECT_EQ(painted(), strip(2));
  move_to(cell(5, 4));  // the old row once (in full), the new one from its first step
  const QRegion moved = painted();
  EXPECT_TRUE(within(strip(2), moved));
  EXPECT_TRUE(within(moved, strip(2) + strip(5)));

  finish_hover_animation();
  model.set_rows(3);  // the hover row 5 is gone
  // The shrink's own relayout and repaints come first: until three quiet turns in a row.
  for (int quiet = 0; quiet < 3;) {
    const auto seen = log.regions.size();
    QTest::qWait(10);
    quiet = log.regions.size() == seen ? quiet + 1 : 0;
  }
  log.regions.clear();
  // Three rows are left, so neither the default argument nor -1 names a row to paint, and nothing
  // may be scheduled.
  view.repaint_row();
  view.repaint_row(-1);
  QCoreApplication::processEvents();
  EXPECT_TRUE(log.regions.empty());
  RippledTableView bare;
  bare.repaint_row(0);  // no model: nothing
}

// One press and release with the outcome expected of it. The cells are QPoints with x as the row
// and y as the column, the reverse of screen coordinates, and are unpacked in that order for
// model.index.
struct ClickCase {
  const char* name;
  bool copy_on_click;
  QSet<int> blocked;
  QPoint press_cell;    // (row, column)
  QPoint release_cell;  // (row, column)
  Qt::MouseButton button;
  QString copied;  // empty: nothing copied
  int clicked;
  bool ripple;
};

// The copy follows the cell under the release, while the ripple and clicked follow the pressed
// one. Pressing r0c0 and releasing on r3c2 thus copies "r3c2", keeps the ripple on (0, 0) and
// emits no clicked, as Qt asks for both ends on the same cell.
TEST_F(TableFixture, ClickCopiesTheReleasedCellsShownTextUnlessItMayNot) {
  const std::vector<ClickCase> cases = {
      {"plain click", true, {}, {0, 0}, {0, 0}, Qt::LeftButton, "r0c0", 1, true},
      {"empty cell", true, {}, {1, 1}, {1, 1}, Qt::LeftButton, "", 1, true},
      {"copy off", false, {}, {2, 2}, {2, 2}, Qt::LeftButton, "", 1, true},
      {"blocked column", true, {0, 3}, {2, 3}, {2, 3}, Qt::LeftButton, "", 1, true},
      {"other column of a blocked set", true, {0, 3}, {2, 2}, {2, 2}, Qt::LeftButton, "r2c2", 1, true},
      {"press and release apart", true, {}, {0, 0}, {3, 2}, Qt::LeftButton, "r3c2", 0, true},
      {"right click", true, {}, {0, 0}, {0, 0}, Qt::RightButton, "", 0, false},
  };
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A marker text tells a clipboard left alone from one overwritten with an empty string.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    view.set_copy_on_click(c.copy_on_click);
    view.set_copy_blocked_columns(c.blocked);
    QSignalSpy copied(&view, &RippledTableView::cell_copied);
    QSignalSpy clicked(&view, &QAbstractItemView::clicked);
    const QModelIndex pressed = model.index(c.press_cell.x(), c.press_cell.y());
    const QModelIndex released = model.index(c.release_cell.x(), c.release_cell.y());

    press(view.visualRect(pressed).center(), c.button);
    EXPECT_EQ(view.ripple_delegate()->ripple().is_pressed(), c.ripple);
    if (c.ripple) {
      EXPECT_EQ(view.ripple_delegate()->ripple_index(), pressed);
    }
    release(view.visualRect(released).center(), c.button);

    EXPECT_EQ(copied.count(), c.copied.isEmpty() ? 0 : 1);
    if (!c.copied.isEmpty()) {
      EXPECT_EQ(copied.at(0).at(0).toString(), c.copied);
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied.isEmpty() ? QStringLiteral("before") : c.copied);
    EXPECT_EQ(clicked.count(), c.clicked);
    if (c.clicked == 1) {
      EXPECT_EQ(clicked.at(0).at(0).toModelIndex(), pressed);
    }
    EXPECT_FALSE(view.ripple_delegate()->ripple().is_pressed());
    // Lets the clearing of the current cell, put off to the next loop turn, run before the next
    // case starts.
    QCoreApplication::processEvents();
  }
}

// The handlers note what they can observe while they run, which turns the order inside one release
// into a list of strings. A click handler may count on it: the toast is already up and the current
// cell is still there.
TEST_F(TableFixture, ReleaseOrderIsRippleThenCopyAndToastThenClickThenNoCurrentCell) {
  QWidget window;
  window.resize(600, 400);
  window.show();
  MinimalToast toast(&window);  // the owner's toast, as the main window wires it
  std::vector<std::string> steps;
  QObject::connect(&view, &RippledTableView::cell_copied, &toast, [&](const QString& text) {
    steps.push_back(view.ripple_delegate()->ripple().release_in_progress() ? "copy after ripple release" : "copy");
    toast.show_msg(QStringLiteral("Скопировано: ") + text);
  });
  QObject::connect(&view, &QAbstractItemView::clicked, &window, [&](const QModelIndex&) {
    steps.push_back(toast.label()->text() == QStringLiteral("Скопировано: r4c2") ? "click after toast" : "click");
    steps.push_back(view.currentIndex().isValid() ? "current cell during click" : "no current cell");
  });

  press(cell(4, 2), Qt::LeftButton);
  release(cell(4, 2), Qt::LeftButton);
  EXPECT_EQ(steps,
            (std::vector<std::string>{"copy after ripple release", "click after toast", "current cell during click"}));
  EXPECT_TRUE(toast.isVisible());
  QCoreApplication::processEvents();  // the next loop turn clears the current cell
  EXPECT_FALSE(view.currentIndex().isValid());
}

// The hand belongs to the column under the pointer, so it must go both on a move to another column
// and on leaving the view.
TEST_F(TableFixture, ClickableColumnsShowAPointingHand) {
  view.set_clickable_columns({1});
  move_to(cell(0, 1));
  EXPECT_EQ(viewport()->cursor().shape(), Qt::PointingHandCursor);
  move_to(cell(0, 2));
  EXPECT_EQ(viewport()->cursor().shape(), Qt::ArrowCursor);
  move_to(cell(0, 1));
  leave();
  EXPECT_EQ(viewport()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(TableFixture, MiddleButtonPansBothWaysWithinTheRangesAndNeverRipples) {
  // With every column clickable, the pointing hand would show up at once if panning did not
  // override it.
  view.set_clickable_columns({0, 1, 2, 3, 4, 5});
  QScrollBar* h = view.horizontalScrollBar();
  QScrollBar* v = view.verticalScrollBar();
  ASSERT_GT(h->maximum(), 100);
  ASSERT_GT(v->maximum(), 300);
  h->setValue(50);
  v->setValue(200);

  const QPoint start = cell(3, 1);
  press(start, Qt::MiddleButton);
  EXPECT_TRUE(view.panning());
  EXPECT_FALSE(view.ripple_delegate()->ripple().is_pressed());
  EXPECT_EQ(viewport()->cursor().shape(), Qt::ClosedHandCursor);

  // Each bar changes by the pointer's travel with the sign reversed: 50 - (-30) = 80 and 200 -
  // (-40) = 240.
  move_to(start + QPoint(-30, -40), Qt::MiddleButton);  // drag toward the top left: content follows
  EXPECT_EQ(h->value(), 80);
  EXPECT_EQ(v->value(), 240);
  EXPECT_EQ(viewport()->cursor().shape(), Qt::ClosedHandCursor);  // no pointing hand while panning
  EXPECT_GE(view.hover_row(), 0);                                 // the hover row follows

  // This is far more travel than either range, so the bars stop at 0 here and at their maximum
  // below.
  move_to(start + QPoint(5000, 5000), Qt::MiddleButton);
  EXPECT_EQ(h->value(), 0);
  EXPECT_EQ(v->value(), 0);
  move_to(start + QPoint(-5000, -5000), Qt::MiddleButton);
  EXPECT_EQ(h->value(), h->maximum());
  EXPECT_EQ(v->value(), v->maximum());

  leave();  // leaving keeps the closed hand
  EXPECT_EQ(viewport()->cursor().shape(), Qt::ClosedHandCursor);
  QSignalSpy clicked(&view, &QAbstractItemView::clicked);
  release(start, Qt::MiddleButton);
  EXPECT_FALSE(view.panning());
  EXPECT_EQ(viewport()->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(clicked.count(), 0);
}

// ---- Smooth scroll area -------------------------------------------------------------------------

void wheel(QWidget* target, QPoint angle) {
  const QPointF pos(20, 20);
  QWheelEvent event(pos, target->mapToGlobal(pos), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                    false);
  QApplication::sendEvent(target, &event);
}

struct ScrollFixture : ::testing::Test {
  void SetUp() override {
    auto* content = new QWidget;
    content->setFixedSize(300, 2000);
    area.setWidget(content);
    area.resize(200, 300);
    area.show();
    ASSERT_GT(area.verticalScrollBar()->maximum(), 1000);
  }
  QScrollBar* bar() { return area.verticalScrollBar(); }
  // Jumps to the last moment of the glide, which writes the target into the bar.
  void finish() { area.scroll_animation()->setCurrentTime(area.scroll_animation()->duration()); }
  SmoothScrollArea area;
};

// One angle unit is worth 0.8 px: 120 gives 96, 50 gives 40 and takes the bar from 96 to 56, and 1
// gives 0.8, which is cut to 0.
TEST_F(ScrollFixture, OneNotchGlidesNinetySixPixelsInThreeHundredMilliseconds) {
  wheel(area.viewport(), QPoint(0, -120));
  EXPECT_EQ(area.target_value(), 96);
  QVariantAnimation* anim = area.scroll_animation();
  EXPECT_EQ(anim->state(), QAbstractAnimation::Running);
  EXPECT_EQ(anim->duration(), 300);
  EXPECT_EQ(anim->easingCurve().type(), QEasingCurve::OutCubic);
  EXPECT_EQ(bar()->value(), 0);
  finish();
  EXPECT_EQ(bar()->value(), 96);

  wheel(area.viewport(), QPoint(0, 50));  // 40 px back up
  finish();
  EXPECT_EQ(bar()->value(), 56);
  wheel(area.viewport(), QPoint(0, -1));  // 0.8 px: rounds toward zero, no motion
  EXPECT_EQ(area.target_value(), 56);
}

// A second notch counts from the current position and drops the rest of the first glide. After 100
// of 300 ms OutCubic stands at 1 - (2/3)^3 = 0.704, so 67.6 px are cut to 67 and the new target is
// 67 + 96 = 163, not 192.
TEST_F(ScrollFixture, FastTurnsAddUpFromWhereTheGlideHasGot) {
  wheel(area.viewport(), QPoint(0, -120));
  area.scroll_animation()->setCurrentTime(100);
  const int reached = static_cast<int>(area.scroll_animation()->currentValue().toDouble());
  ASSERT_GT(reached, 0);
  ASSERT_LT(reached, 96);
  EXPECT_EQ(bar()->value(), reached);
  wheel(area.viewport(), QPoint(0, -120));
  EXPECT_EQ(area.target_value(), reached + 96);
  EXPECT_EQ(area.scroll_animation()->startValue().toDouble(), reached);  // no jump
  finish();
  EXPECT_EQ(bar()->value(), reached + 96);
}

// Qt hands an ignored wheel event on to the parent, so a nested area that refused it at its end
// would scroll the page around it. The outer bar staying at 10 shows that the inner area accepts
// these events.
TEST_F(ScrollFixture, WheelAtTheEndsOrSidewaysIsConsumedAndScrollsNothingElse) {
  QScrollArea outer;
  auto* holder = new QWidget;
  auto* layout = new QVBoxLayout(holder);
  auto* inner = new SmoothScrollArea;
  auto* content = new QWidget;
  content->setFixedSize(150, 600);
  inner->setWidget(content);
  inner->setFixedSize(200, 200);
  layout->addWidget(inner);
  holder->setFixedSize(260, 1200);
  outer.setWidget(holder);
  outer.resize(300, 400);
  outer.show();
  outer.verticalScrollBar()->setValue(10);
  ASSERT_EQ(outer.verticalScrollBar()->value(), 10);

  wheel(inner->viewport(), QPoint(0, 120));  // already at the top
  EXPECT_EQ(inner->target_value(), 0);
  inner->scroll_animation()->setCurrentTime(300);
  EXPECT_EQ(outer.verticalScrollBar()->value(), 10);

  content->setFixedSize(600, 150);  // now nothing to scroll vertically, much horizontally
  QCoreApplication::processEvents();
  ASSERT_GT(inner->horizontalScrollBar()->maximum(), 0);
  // The sideways turn must not move the horizontal bar even though it has range, and the vertical
  // turn must not be diverted to it.
  wheel(inner->viewport(), QPoint(-120, 0));
  wheel(inner->viewport(), QPoint(0, -120));
  inner->scroll_animation()->setCurrentTime(300);
  EXPECT_EQ(inner->horizontalScrollBar()->value(), 0);
  EXPECT_EQ(inner->verticalScrollBar()->value(), 0);
  EXPECT_EQ(outer.verticalScrollBar()->value(), 10);
}

}  // namespace
}  // namespace velkano::ui
