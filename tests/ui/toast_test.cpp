/*
 * Checks how MinimalToast shortens a message, shows and hides its pill, and picks the window that
 * displays it. Where a message lands depends on which window or popup is active, so the fixture
 * first activates its own window, and tests that open a dialog wait until that dialog is active.
 * Timers run in real time and are waited on with generous limits, while expected positions are
 * computed from fixed window sizes.
 */
#include "app/config/config.h"
#include "app/ui/user_safe.h"
#include "app/ui/widgets/feedback/toast.h"
#include "tests/support/fake_windows.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace velkano::ui {
namespace {

using test_support::FakeMainWindow;

struct ToastFixture : ::testing::Test {
  void SetUp() override {
    config::set_current_theme(QStringLiteral("dark"));
    window.show();
    ASSERT_TRUE(become_active(&window));
  }
  // A dialog shares its parent's activation in isActiveWindow(); the toast asks the application.
  static bool become_active(QWidget* w) {
    // Activation is granted by the platform some time after the request, so it is waited for, up
    // to 10 seconds.
    w->activateWindow();
    return QTest::qWaitFor([w] { return QApplication::activeWindow() == w; }, 10000);
  }
  // Every message the toast reports as shown, in order.
  QStringList reported() {
    // The connection is made on the first call, so a test calls this once before its first message
    // to start recording. The flag keeps later calls from connecting again, which would list each
    // message twice.
    if (!recording) {
      recording = true;
      QObject::connect(&toast, &MinimalToast::message_shown, &toast, [this](const QString& t) { shown << t; });
    }
    return shown;
  }
  FakeMainWindow window{QSize(800, 600)};
  MinimalToast toast{&window};
  bool recording = false;
  QStringList shown;
};

// The dots count toward the limit: 41 characters become 37 plus three dots, while exactly 40 stay
// whole.
TEST(ToastText, CutsAfterFortyCodePoints) {
  const QString forty(40, QLatin1Char('a'));
  EXPECT_EQ(truncate_code_points(forty, 40), forty);
  EXPECT_EQ(truncate_code_points(forty + QLatin1Char('b'), 40), QString(37, QLatin1Char('a')) + QStringLiteral("..."));
  // Characters outside the basic plane count once, not as two UTF-16 units.
  QString faces;
  for (int i = 0; i < 40; ++i) faces += QString::fromUcs4(U"\U0001F600", 1);
  EXPECT_EQ(truncate_code_points(faces, 40), faces);
  const QString cut = truncate_code_points(faces + QLatin1Char('x'), 40);
  // Each face takes two UTF-16 units, so size() would not do here; toUcs4 gives the number of code
  // points.
  EXPECT_EQ(cut.toUcs4().size(), 40);
  EXPECT_TRUE(cut.endsWith(QStringLiteral("...")));
}

TEST_F(ToastFixture, ShowsAboveTheBottomCentreForSixteenHundredMilliseconds) {
  toast.show_msg(QStringLiteral("  Обновлено "));
  EXPECT_TRUE(toast.isVisible());
  EXPECT_EQ(toast.label()->text(), QStringLiteral("Обновлено"));
  EXPECT_EQ(toast.animation_phase(), QStringLiteral("show"));
  // The pill is centred in the 800 px width with its top 152 px above the lower edge: 600 - 152 =
  // 448. The motion begins at 458.
  EXPECT_EQ(toast.resting_pos(), QPoint(400 - toast.width() / 2, 600 - 152));
  EXPECT_EQ(toast.pos(), toast.resting_pos() + QPoint(0, 10));  // starts 10 px below, rises
  EXPECT_TRUE(toast.hide_timer()->isActive());
  EXPECT_EQ(toast.hide_timer()->interval(), 1600);
  EXPECT_TRUE(toast.testAttribute(Qt::WA_TransparentForMouseEvents));

  EXPECT_TRUE(QTest::qWaitFor([this] { return !toast.isVisible(); }, 10000));
  EXPECT_EQ(toast.pill_opacity(), 0.0);
  EXPECT_TRUE(toast.animation_phase().isEmpty());
}

TEST_F(ToastFixture, ASecondMessageRestartsTheTimeFromWhereThePillIs) {
  toast.show_msg(QStringLiteral("Первое"));
  const QPoint start = toast.pos();
  // Well into the display time (the pill has left its start), so that a restart stands out.
  ASSERT_TRUE(QTest::qWaitFor([&] { return toast.hide_timer()->remainingTime() < 1000; }, 10000));
  EXPECT_NE(toast.pos(), start);
  const QPoint before = toast.pos();
  toast.show_msg(QStringLiteral("Второе, подлиннее"));
  EXPECT_EQ(toast.pos(), before);                        // no jump back below
  // The wait above ended below 1000 ms, so a value above it cannot be left over from the first
  // message.
  EXPECT_GT(toast.hide_timer()->remainingTime(), 1000);  // the display time starts again
  toast.start_hide_motion();
  EXPECT_EQ(toast.animation_phase(), QStringLiteral("hide"));
  toast.show_msg(QStringLiteral("Третье"));  // during the hide motion: back up
  EXPECT_EQ(toast.animation_phase(), QStringLiteral("show"));
}

// The message has 28 characters and would fit, but the path in it makes the whole text give way to
// the fallback of 55. That is then cut to 37 plus dots, so the replacement has to come first.
TEST_F(ToastFixture, PathsAreReplacedBeforeTheCut) {
  reported();
  toast.show_msg(QStringLiteral("Сбой: C:\\Users\\pvz\\wb.sqlite"));
  const QString fallback = QString::fromUtf8(SAFE_USER_TEXT_FALLBACK);
  ASSERT_EQ(fallback.size(), 55);
  EXPECT_EQ(toast.label()->text(), fallback.left(37) + QStringLiteral("..."));
  EXPECT_EQ(reported(), QStringList{toast.label()->text()}) << "reported as shown, not as asked";
}

TEST_F(ToastFixture, SilentWhileTheWindowCannotBeSeenAndNeverShownLater) {
  struct Row {
    const char* why;
    std::function<void()> make_unseen;
    std::function<void()> restore;
  };
  // restore has to undo make_unseen completely, as the three rows share one window and one toast.
  const Row rows[] = {
      {"hidden", [this] { window.hide(); }, [this] { window.show(); }},
      {"preloaded", [this] { window.set_preload_hidden(true); }, [this] { window.set_preload_hidden(false); }},
      {"transparent", [this] { window.setWindowOpacity(0.01); }, [this] { window.setWindowOpacity(1.0); }},
  };
  reported();
  for (const Row& row : rows) {
    toast.show_msg(QStringLiteral("Видно"));
    ASSERT_TRUE(toast.isVisible()) << row.why;
    row.make_unseen();
    toast.show_msg(QStringLiteral("Не видно"));
    EXPECT_FALSE(toast.isVisible()) << row.why;  // the showing pill is put away at once
    EXPECT_FALSE(toast.hide_timer()->isActive()) << row.why;
    row.restore();
    QCoreApplication::processEvents();
    EXPECT_FALSE(toast.isVisible()) << row.why;  // the dropped message never comes back
  }
  EXPECT_EQ(reported(), QStringList(std::size(rows), QStringLiteral("Видно"))) << "a dropped message is not reported";
}

// The window's toast hands the message to a toast that lives on the active dialog and puts its own
// pill away, so one message is not seen in two places.
TEST_F(ToastFixture, MovesToTheActiveDialogOfItsWindow) {
  reported();
  toast.show_msg(QStringLiteral("На окне"));
  ASSERT_TRUE(toast.isVisible());
  QDialog dialog(&window);
  dialog.resize(500, 400);
  dialog.show();
  ASSERT_TRUE(become_active(&dialog));

  toast.show_msg(QStringLiteral("На диалоге"));
  EXPECT_FALSE(toast.isVisible());
  MinimalToast* routed = MinimalToast::surface_toast(&dialog);
  ASSERT_NE(routed, nullptr);
  EXPECT_FALSE(routed->routing_enabled());
  EXPECT_TRUE(routed->isVisible());
  EXPECT_EQ(routed->label()->text(), QStringLiteral("На диалоге"));
  // Measured from the dialog's height of 400, not from the window's 600.
  EXPECT_EQ(routed->resting_pos().y(), 400 - 152);

  toast.show_msg(QStringLiteral("Снова"));  // the dialog's toast is reused
  EXPECT_EQ(MinimalToast::surface_toast(&dialog), routed);
  EXPECT_EQ(dialog.findChildren<MinimalToast*>().size(), 1);
  // The window's toast reports what its window showed, on the dialog too, each message once.
  EXPECT_EQ(reported(),
            (QStringList{QStringLiteral("На окне"), QStringLiteral("На диалоге"), QStringLiteral("Снова")}));
}

TEST_F(ToastFixture, APopupOfADialogRoutesToThatDialog) {
  QDialog dialog(&window);
  dialog.resize(500, 400);
  dialog.show();
  ASSERT_TRUE(become_active(&dialog));
  QWidget popup(&dialog, Qt::Popup);
  popup.resize(100, 50);
  popup.show();
  // Without a popup that Qt treats as active, the next check would prove nothing about looking
  // past it.
  ASSERT_EQ(QApplication::activePopupWidget(), &popup);
  EXPECT_EQ(toast.active_surface(), &dialog);
  popup.close();
}

// The popup's parent is a plain widget inside a window, so the search has to go from that widget
// to its window. It is tried for a dialog and for the main window.
TEST_F(ToastFixture, APopupOpenedFromAWidgetShowsOnThatWidgetsWindow) {
  QDialog dialog(&window);
  dialog.resize(500, 400);
  auto* field = new QWidget(&dialog);
  field->setGeometry(10, 10, 200, 40);
  dialog.show();
  ASSERT_TRUE(become_active(&dialog));
  QWidget menu(field, Qt::Popup);
  menu.resize(120, 80);
  menu.show();
  EXPECT_EQ(toast.active_surface(), &dialog);
  menu.close();

  auto* inside = new QWidget(window.central_widget());
  inside->show();
  ASSERT_TRUE(become_active(&window));
  QWidget window_menu(inside, Qt::Popup);
  window_menu.show();
  EXPECT_EQ(toast.active_surface(), &window);
  window_menu.close();
}

// Being active is not enough: a window with no parent link to the owner is passed over, and no
// toast is made on it.
TEST_F(ToastFixture, AWindowThatIsNotTheOwnersNeverReceivesTheMessage) {
  QDialog stranger;  // no parent: another top-level window
  stranger.resize(300, 200);
  stranger.show();
  ASSERT_TRUE(become_active(&stranger));
  toast.show_msg(QStringLiteral("Здесь"));
  EXPECT_TRUE(toast.isVisible());
  EXPECT_EQ(MinimalToast::surface_toast(&stranger), nullptr);
}

}  // namespace
}  // namespace velkano::ui
