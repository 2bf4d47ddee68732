/*
 * Runs AnimatedDialog through its blocking exec() and checks the result, the dimmed surface behind
 * it and the cleanup afterwards. Because exec() does not return until the dialog ends, a test
 * queues its steps beforehand with soon() or run_when; they execute inside the dialog's event loop
 * and must lead to a close. What has to hold after the loop is checked once exec() has returned.
 * The last test needs no loop: it calls position_compact_dialog on bare widgets and compares
 * positions with the screen's available area.
 */
#include "app/config/config.h"
#include "app/ui/dialogs/base.h"
#include "app/ui/widgets/titlebar/title_bar.h"
#include "app/ui/widgets/titlebar/titlebar_buttons.h"
#include "tests/support/fake_windows.h"
#include "tests/support/wait.h"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace velkano::ui {
namespace {

using test_support::FakeMainWindow;

// GoogleTest builds a new fixture for each test, so no dialog or veil carries over from one test
// to the next through the window.
struct FrameFixture : ::testing::Test {
  void SetUp() override {
    config::set_current_theme(QStringLiteral("dark"));
    window.move(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  // Runs `action` once the dialog's exec() shows it; the timer belongs to the dialog.
  static void soon(QDialog& dialog, std::function<void()> action) {
    // Call this before exec(). The condition stays false until exec() shows the dialog, so the
    // action runs inside that loop. The dialog is held by reference and must outlive the wait.
    test_support::run_when(
        &dialog, [&dialog] { return dialog.isVisible(); }, std::move(action));
  }
  FakeMainWindow window{QSize(900, 700)};
};

// Clicks that dismiss the dialog count as Accepted, Escape and a close request as Rejected, and a
// code passed to done() comes back unchanged.
TEST_F(FrameFixture, ExecResultForEveryWayOfClosing) {
  struct Row {
    const char* how;
    std::function<void(AnimatedDialog&)> close;
    int result;
  };
  // A 400x300 card sits at (20, 20) inside a 440x340 dialog, so the press at (5, 5) lands in the
  // margin around the card.
  const Row rows[] = {
      {"close button", [](AnimatedDialog& d) { QTest::mouseClick(d.title_bar()->btn_close(), Qt::LeftButton); },
       QDialog::Accepted},
      {"press beside the card", [](AnimatedDialog& d) { QTest::mousePress(&d, Qt::LeftButton, {}, QPoint(5, 5)); },
       QDialog::Accepted},
      {"veil click",
       [](AnimatedDialog& d) {
         // The cast holds because the loop below gives the dialog a FakeMainWindow as parent. The
         // veil lies on that window's central widget, not on the dialog, so it has to be looked up
         // there.
         QTest::mousePress(surface_dimmer(static_cast<FakeMainWindow*>(d.parentWidget())->central_widget()),
                           Qt::LeftButton);
       },
       QDialog::Accepted},
      {"escape", [](AnimatedDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, QDialog::Rejected},
      {"close request", [](AnimatedDialog& d) { d.close(); }, QDialog::Rejected},
      {"subclass done", [](AnimatedDialog& d) { d.done(7); }, 7},
  };
  for (const Row& row : rows) {
    AnimatedDialog dialog(QStringLiteral("Детали"), 400, 300, &window);
    // Capturing row and dialog by reference works because exec() returns within the same
    // iteration, before either goes out of scope.
    soon(dialog, [&dialog, &row] { row.close(dialog); });
    EXPECT_EQ(dialog.exec(), row.result) << row.how;
    EXPECT_FALSE(dialog.isVisible()) << row.how;
    // The window is shared by the rows, so a token kept by one dialog would leave the window
    // dimmed for the next.
    EXPECT_FALSE(dialog.holds_dimmer()) << row.how;
    EXPECT_TRUE(dialog.async_shutdown_done()) << row.how;
  }
}

TEST_F(FrameFixture, OpensOverTheDimmedWindowAndSlidesIntoPlace) {
  AnimatedDialog dialog(QStringLiteral("Детали"), 400, 300, &window);
  soon(dialog, [&] {
    // The margin is 20 on each side: 400 + 2 * 20 = 440 and 300 + 2 * 20 = 340. The card therefore
    // comes to rest at (20, 20).
    EXPECT_EQ(dialog.size(), QSize(440, 340));
    // The 135 ms slide ends (a loaded machine may deliver its last frame late).
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.container()->pos() == QPoint(20, 20); }, 10000))
        << dialog.container()->pos().x() << "," << dialog.container()->pos().y();
    EXPECT_TRUE(dialog.holds_dimmer());
    ModalDimmer* veil = surface_dimmer(window.central_widget());
    ASSERT_NE(veil, nullptr);
    EXPECT_TRUE(veil->isVisible());
    // Centred on the window.
    EXPECT_EQ(dialog.geometry().center().x() / 10, window.geometry().center().x() / 10);
    EXPECT_TRUE(dialog.title_bar()->btn_close()->isVisible());
    EXPECT_FALSE(dialog.title_bar()->btn_refresh()->isVisible());
    EXPECT_TRUE(dialog.title_bar()->btn_close()->materialToolTip().isEmpty());
    // Ends the loop; the exec() below is waiting for this.
    dialog.done(QDialog::Accepted);
  });
  dialog.exec();
}

TEST_F(FrameFixture, ASecondAnimatedCloseDuringTheSlideIsIgnored) {
  AnimatedDialog dialog(QStringLiteral("Детали"), 400, 300, &window);
  int finished = 0;
  QObject::connect(&dialog, &QDialog::finished, &dialog, [&] { ++finished; });
  soon(dialog, [&] {
    dialog.close_animated();
    // Read after the first close_animated(), so this is where the closing slide is heading. If the
    // second call restarted the slide from the card's current place, the target could move.
    const QPoint target = dialog.card_animation()->endValue().toPoint();
    dialog.close_animated();
    EXPECT_EQ(dialog.card_animation()->endValue().toPoint(), target);
  });
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  // QDialog::finished must come once although the close was requested twice.
  EXPECT_EQ(finished, 1);
}

// A dialog whose content is built later, with a child that has asynchronous work.
class SlowDialog final : public AnimatedDialog {
 public:
  // The base constructor has already run when the minimum is set, so the value takes effect for
  // the later exec().
  explicit SlowDialog(QWidget* parent, int minimum_ms) : AnimatedDialog(QStringLiteral("Медленно"), 400, 300, parent) {
    _minimum_loading_ms = minimum_ms;
  }
  bool has_deferred_content() const override { return true; }
  // Only counts the request. Nothing reveals the card by itself, so a test has to call
  // reveal_loaded_content() when it wants the content shown.
  void _start_deferred_content() override { ++starts; }
  void _cancel_deferred_cards() override { ++card_cancels; }
  int starts = 0;
  int card_cancels = 0;
};

// Stands for a widget with background work; the counter shows how often the closing dialog told it
// to stop.
class AsyncChild final : public QWidget, public AsyncWorkOwner {
 public:
  using QWidget::QWidget;
  void cancel_async_work() override { ++cancels; }
  int cancels = 0;
};

TEST_F(FrameFixture, DeferredContentWaitsBehindTheIndicatorForTheMinimumTime) {
  SlowDialog dialog(&window, 500);
  // The child sits two levels below the container, so the cancel has to reach deeper descendants
  // and not just direct children.
  auto* nested = new QWidget(dialog.container());
  auto* child = new AsyncChild(nested);
  // Started just before exec(), hence ahead of the dialog's own clock: times read here are never
  // shorter than the dialog's.
  QElapsedTimer clock;
  qint64 revealed_at = -1;
  // The card first moves when it is revealed.
  QObject::connect(dialog.card_animation(), &QAbstractAnimation::stateChanged, &dialog, [&](auto state, auto) {
    // Keeps the first start only. The closing slide runs the same animation and would otherwise
    // overwrite the time of the reveal.
    if (state == QAbstractAnimation::Running && revealed_at < 0) revealed_at = clock.elapsed();
  });
  // Once the deferred content has been asked for (45 ms after the window showed).
  test_support::run_when(
      &dialog, [&] { return dialog.starts > 0; },
      [&] {
        EXPECT_EQ(dialog.starts, 1);
        EXPECT_TRUE(dialog.loading_content());
        EXPECT_FALSE(dialog.container()->isVisible());
        ASSERT_NE(dialog.loading_indicator(), nullptr);
        EXPECT_TRUE(dialog.loading_indicator()->isVisible());
        QTest::mousePress(&dialog, Qt::LeftButton, {}, QPoint(5, 5));  // ignored while loading
        EXPECT_FALSE(dialog.is_closing());
        const qint64 asked_at = clock.elapsed();  // the dialog's own clock started later
        dialog.reveal_loaded_content();
        dialog.reveal_loaded_content();  // no second wait
        // One wait for the rest of the minimum time, unless a loaded machine came this late.
        if (asked_at < 450) {
          // Two reveal calls share one pending callback; a second one would show up here as 2.
          EXPECT_EQ(dialog.pending_callbacks(), 1u);
        }
        // A second wait nested in the first: the reveal comes later, after the rest of the 500 ms,
        // and the close must not be asked for before it.
        test_support::run_when(
            &dialog, [&] { return revealed_at >= 0; },
            [&] {
              EXPECT_FALSE(dialog.loading_content());
              EXPECT_TRUE(dialog.container()->isVisible());
              EXPECT_EQ(dialog.loading_indicator(), nullptr);
              dialog.close_animated();
            });
      });
  clock.start();
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  // The minimum is 500 ms; the 20 ms below it allow for timer tolerance.
  EXPECT_GE(revealed_at, 480);
  EXPECT_EQ(dialog.card_cancels, 1);
  // The child still exists here, since the dialog that owns it lives until the end of the test.
  EXPECT_EQ(child->cancels, 1);
}

TEST_F(FrameFixture, AVeilClickWhileLoadingClosesWithoutShowingTheCard) {
  SlowDialog dialog(&window, 0);
  // Unlike a press beside the card, which is ignored during loading, a click on the veil still
  // closes the dialog. The reveal has not been asked for at this point.
  soon(dialog, [&] { QTest::mousePress(surface_dimmer(window.central_widget()), Qt::LeftButton); });
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_FALSE(dialog.container()->isVisible());
  dialog.reveal_loaded_content();  // after the close: nothing
  EXPECT_FALSE(dialog.container()->isVisible());
}

TEST_F(FrameFixture, ScheduledCallbacksRunOnceAndNeverAfterTheCloseBegan) {
  AnimatedDialog dialog(QStringLiteral("Таймеры"), 300, 200, &window);
  int ran = 0;
  int dropped = 0;
  QTimer* later = nullptr;
  soon(dialog, [&] {
    // A delay of 0 still yields a timer, and the callback runs on a later turn of the loop, not
    // inside this call.
    EXPECT_NE(dialog._schedule_dialog_callback(0, [&] { ++ran; }), nullptr);
    // A minute is far longer than the test runs, so this callback is still pending when the close
    // begins.
    later = dialog._schedule_dialog_callback(60000, [&] { ++dropped; });
    EXPECT_NE(later, nullptr);
    test_support::run_when(
        &dialog, [&] { return ran > 0; },
        [&] {
          EXPECT_EQ(ran, 1);
          dialog.close_animated();
          // Once closing has begun nothing more is accepted, and the null result tells the caller
          // so.
          EXPECT_EQ(dialog._schedule_dialog_callback(0, [&] { ++dropped; }), nullptr);
        });
  });
  dialog.exec();
  EXPECT_EQ(dialog.pending_callbacks(), 0u);  // the close stopped and dropped the later callback
  // Gives a wrongly kept callback the chance to run before the counters are read.
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(dropped, 0);
}

TEST_F(FrameFixture, ADialogOverADialogDarkensTheLowerCard) {
  AnimatedDialog lower(QStringLiteral("Нижний"), 500, 400, &window);
  soon(lower, [&] {
    lower.finish_motion();  // the upper dialog is placed over the lower card at rest
    // The parent is the lower dialog, so the surface to darken is its card and not the window's
    // central widget.
    AnimatedDialog upper(QStringLiteral("Верхний"), 300, 200, &lower);
    soon(upper, [&] {
      ModalDimmer* card_veil = surface_dimmer(lower.container());
      ASSERT_NE(card_veil, nullptr);
      EXPECT_TRUE(card_veil->isVisible());
      EXPECT_EQ(card_veil->radius(), 18);
      // The window's veil holds the lower dialog's token alone; the upper dialog took its token on
      // the card.
      EXPECT_EQ(surface_dimmer(window.central_widget())->tokens().size(), 1u);
      const QPoint lower_card_centre = lower.container()->mapToGlobal(lower.container()->rect().center());
      // Allows one pixel of rounding in x and one in y.
      EXPECT_LE((upper.geometry().center() - lower_card_centre).manhattanLength(), 2);
      QTest::mousePress(card_veil, Qt::LeftButton);  // dismisses the upper one
    });
    EXPECT_EQ(upper.exec(), QDialog::Accepted);
    EXPECT_TRUE(lower.isVisible());
    // The upper loop has ended and control is back in the lower one, which needs its own close.
    lower.done(QDialog::Accepted);
  });
  lower.exec();
}

TEST_F(FrameFixture, DestroyingTheParentDuringExecEndsTheLoopWithoutACrash) {
  auto* parent = new FakeMainWindow(QSize(600, 500));
  parent->show();
  // On the heap because the parent deletes it; a dialog on the stack would be destroyed twice.
  auto* dialog = new AnimatedDialog(QStringLiteral("Сирота"), 300, 200, parent);
  QPointer<AnimatedDialog> guard(dialog);
  QObject context;  // the timer must not belong to what its action deletes
  test_support::run_when(
      &context, [guard] { return guard != nullptr && guard->isVisible(); }, [parent] { delete parent; });
  // The dialog is destroyed while its own exec() is on the stack. After the return only the guard
  // may be used, not the raw pointer.
  EXPECT_EQ(dialog->exec(), QDialog::Rejected);
  EXPECT_EQ(guard, nullptr);
}

TEST(DialogPlacement, ClampsToTheAvailableAreaAndUsesTheScreenWithoutParent) {
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect area = screen->availableGeometry();
  QWidget huge;
  huge.resize(area.width() + 300, area.height() + 300);
  position_compact_dialog(&huge, nullptr);
  // A widget larger than the area cannot fit both edges; the top left corner wins, 8 pixels
  // inside.
  EXPECT_EQ(huge.pos(), QPoint(area.left() + 8, area.top() + 8));

  QWidget small;
  small.resize(200, 100);
  position_compact_dialog(&small, nullptr);
  EXPECT_EQ(small.pos(), QPoint(area.center().x() - 100, area.center().y() - 50));

  QWidget anchor;
  anchor.setGeometry(area.right() - 50, area.top() + 10, 40, 40);  // near the right edge
  anchor.show();
  position_compact_dialog(&small, &anchor);
  // QRect::right() is the last pixel inside, hence the + 1. With an area of 0 to 1919 this gives
  // 1919 - 200 + 1 - 8 = 1712, and 8 pixels stay free on the right.
  EXPECT_EQ(small.x(), area.right() - 200 + 1 - 8);
  // Centred on the anchor, the top would be at about area.top() + 29 - 50, above the area, so it
  // is clamped to the 8 pixel margin.
  EXPECT_EQ(small.y(), area.top() + 8);
}

}  // namespace
}  // namespace velkano::ui
