/*
 * Checks how the main window guards its sections with a PIN: when it is accepted, when the dialog
 * is dismissed, and after a theme switch. To get through a lock, a test first scripts the dialog
 * on a LockDriver and then calls handle_nav_action, because that call comes back only once the
 * dialog has finished. The window keeps a hidden dialog built in advance; a run takes it out of
 * the cache, and the tests follow it through a QPointer to see it reused, replaced or destroyed.
 * Lock state is read through a reference to the window's own gate, so checks before, during and
 * after a run see live values.
 */
#include "app/config/config.h"
#include "app/features/reviews/reviews_page.h"
#include "app/features/security/lock_dialog.h"
#include "app/features/security/password_store.h"
#include "app/integrations/reviews/wb_session.h"
#include "app/services/background/in_process_pool.h"
#include "app/shell/main_window.h"
#include "app/shell/sections.h"
#include "app/ui/widgets/menus/outlined_field.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "app/ui/widgets/views/bottom_nav.h"
#include "tests/reviews/reviews_test_env.h"
#include "tests/reviews/ui_driver.h"
#include "tests/security/lock_driver.h"
#include "tests/support/https_test_server.h"
#include "tests/support/shown_window.h"
#include "tests/support/wait.h"

#include <QTest>

#include <gtest/gtest.h>

namespace velkano::shell {
namespace {

using security::AppLockDialog;
using test_support::LockDriver;
using test_support::wait_until;

QString key(const char* name) { return QString::fromLatin1(name); }

// The main window of a run whose PIN "2580" is set, shown with cell printing on screen.
class PinGate : public ::testing::Test {
 protected:
  // The lock settings are written and synced before the window is constructed, so a PIN is already
  // set when the window starts and prebuilds its dialog.
  void SetUp() override {
    test_support::reset_reviews_environment(server);
    SettingsStore& s = config::settings();
    // Salt, hash, iteration count and credential type form one record. Changing one of them alone
    // would no longer match the PIN the tests type.
    s.setValue(key(security::APP_LOCK_SALT_KEY), QStringLiteral("AAECAwQFBgcICQoLDA0ODw=="));
    s.setValue(key(security::APP_LOCK_HASH_KEY), QStringLiteral("QigJmGvd9W5y2NLMdaOWrqz6k2P1OeX0Zy1+1PUGEWA="));
    s.setValue(key(security::APP_LOCK_ITERATIONS_KEY), 310000);
    s.setValue(key(security::APP_LOCK_CREDENTIAL_TYPE_KEY), QStringLiteral("pin_v1"));
    s.sync();
    window =
        std::make_unique<MaterialDesignApp>(false, [] { return std::make_unique<background::InProcessWorkerPool>(1); });
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use window
    // without checking it.
    ASSERT_TRUE(test_support::show_and_open_first_section(*window));
  }
  // Returns null while the dialog is still animating open or has begun to close. Driver steps wait
  // on this, so they click and type only in a dialog that has come to rest.
  static AppLockDialog* open_lock() {
    AppLockDialog* lock = test_support::visible_top_level<AppLockDialog>();
    return lock != nullptr && lock->open_animation() == nullptr && !lock->closing_started() ? lock : nullptr;
  }
  // Counts every visible lock dialog, also one that is opening or closing, which open_lock would
  // hide. That is what makes it fit to prove that no dialog, or no second one, appeared.
  static int visible_locks() {
    int n = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (qobject_cast<AppLockDialog*>(top) != nullptr && top->isVisible()) ++n;
    }
    return n;
  }
  // The highlighted tab and the current section are read from separate places, so a test comparing
  // both notices when they drift apart.
  QString selected() const { return window->frame().bottom_nav->current_key().value_or(QString()); }
  QString shown() const { return window->navigation().current_action; }

  // Members are destroyed in reverse order: the window goes first, while the server it may still
  // be using is alive.
  test_support::HttpsTestServer server;
  std::unique_ptr<MaterialDesignApp> window;
};

TEST_F(PinGate, AnAcceptedPinOpensEverySectionForTheRestOfTheRun) {
  const MaterialDesignApp::LockGate& gate = window->lock_gate();
  // QPointer turns null by itself when the dialog is destroyed, which the wait further down relies
  // on.
  QPointer<AppLockDialog> prebuilt = gate.unlock_dialog_cache.data();
  ASSERT_NE(prebuilt, nullptr);
  EXPECT_FALSE(prebuilt->isVisible());
  EXPECT_EQ(gate.unlock_dialog_cache_theme, "dark");
  // The lock may change the computer's WB session; the reviews page reads it again afterwards.
  reviews::save_wb_session(QStringLiteral("sess-G"), {}, QStringLiteral("79990001122"));

  LockDriver driver;
  // Set inside the step and checked after the run, because the cache is already empty by the time
  // the dialog is on screen.
  bool used_prebuilt = false;
  driver.then([&] { return open_lock() != nullptr; },
              [&] {
                used_prebuilt = open_lock() == prebuilt;
                EXPECT_TRUE(gate.unlock_dialog_active);
                EXPECT_EQ(gate.unlock_dialog_cache, nullptr);
                // The selection stays on the section on screen while the PIN is asked.
                EXPECT_EQ(selected(), key(ACTION_CELL_PRINT));
                EXPECT_EQ(shown(), key(ACTION_CELL_PRINT));
                // A second switch is refused and opens no second dialog.
                window->handle_nav_action(key(ACTION_PVZ_STATS));
                EXPECT_EQ(visible_locks(), 1);
                EXPECT_EQ(selected(), key(ACTION_CELL_PRINT));
                AppLockDialog* lock = open_lock();
                QTest::keyClicks(lock->login_page().pin, QStringLiteral("2580"));
                QTest::mouseClick(lock->login_page().enter, Qt::LeftButton);
              });
  // Blocks until the dialog is done, running the step above meanwhile. The checks that follow
  // therefore need no waiting.
  window->handle_nav_action(key(ACTION_WAREHOUSE_BUYERS));
  EXPECT_TRUE(driver.done());
  EXPECT_TRUE(used_prebuilt);
  EXPECT_TRUE(gate.session_unlocked);
  EXPECT_FALSE(gate.unlock_dialog_active);
  EXPECT_EQ(shown(), key(ACTION_WAREHOUSE_BUYERS));
  EXPECT_EQ(selected(), key(ACTION_WAREHOUSE_BUYERS));
  auto* reviews_page = qobject_cast<reviews::ReviewsPage*>(window->pages().reviews_page);
  ASSERT_NE(reviews_page, nullptr);
  EXPECT_EQ(reviews_page->access_token(), "sess-G");
  EXPECT_TRUE(wait_until([&] { return prebuilt == nullptr; }, 30000));  // released after its run
  ASSERT_TRUE(test_support::wait_until_settled(*window));

  // No PIN again in this run, for any section, and nothing is prebuilt any more.
  for (const char* section : {ACTION_PVZ_STATS, ACTION_QR_GENERATOR, ACTION_REVIEWS}) {
    window->handle_nav_action(key(section));
    EXPECT_EQ(visible_locks(), 0) << section;
    EXPECT_EQ(shown(), key(section));
    ASSERT_TRUE(test_support::wait_until_settled(*window));
  }
  // Asked for directly, the prebuild must still do nothing, because the session is already
  // unlocked.
  window->_prewarm_unlock_dialog();
  EXPECT_EQ(gate.unlock_dialog_cache, nullptr);
  // The unlock is not stored.
  for (const char* k : {"app_lock_unlocked", "session_unlocked"}) {
    // The default is an invalid QVariant, so a valid result could only come from a stored key.
    EXPECT_FALSE(config::settings().value(QString::fromLatin1(k), QVariant()).isValid());
  }
}

TEST_F(PinGate, ARejectionKeepsThePreviousSectionAndPrebuildsAgainLater) {
  const MaterialDesignApp::LockGate& gate = window->lock_gate();
  LockDriver driver;
  driver.then([&] { return open_lock() != nullptr; },
              [&] { QTest::mouseClick(open_lock()->close_button(), Qt::LeftButton); });
  // The request ends with the close button, so neither the section nor the tab may move and the
  // session stays locked.
  window->handle_nav_action(key(ACTION_DELIVERY_ANALYTICS));
  EXPECT_TRUE(driver.done());
  EXPECT_FALSE(gate.session_unlocked);
  EXPECT_FALSE(gate.unlock_dialog_active);
  EXPECT_EQ(shown(), key(ACTION_CELL_PRINT));
  EXPECT_EQ(selected(), key(ACTION_CELL_PRINT));
  // The run used up the prebuilt dialog, and its replacement comes only later from the event loop,
  // so the cache is empty at this point.
  EXPECT_EQ(gate.unlock_dialog_cache, nullptr);
  // 350 ms later a fresh dialog waits, hidden.
  ASSERT_TRUE(wait_until([&] { return gate.unlock_dialog_cache != nullptr; }, 30000));
  EXPECT_FALSE(gate.unlock_dialog_cache->isVisible());

  // Cell printing opens without the PIN, also while locked.
  window->handle_nav_action(key(ACTION_CELL_PRINT));
  EXPECT_EQ(visible_locks(), 0);
  EXPECT_EQ(shown(), key(ACTION_CELL_PRINT));
}

TEST_F(PinGate, AfterAThemeSwitchTheGateOpensADialogInTheNewColours) {
  const MaterialDesignApp::LockGate& gate = window->lock_gate();
  QPointer<AppLockDialog> dark = gate.unlock_dialog_cache.data();
  ASSERT_NE(dark, nullptr);
  window->toggle_theme();
  // The switch finishes in the event loop. Only after it ends do the cached dialog and its
  // recorded theme have to agree with the new colours.
  ASSERT_TRUE(wait_until([&] { return !window->theme_state().switching; }, 30000));
  EXPECT_EQ(gate.unlock_dialog_cache_theme, "light");
  ASSERT_NE(gate.unlock_dialog_cache, nullptr);
  // Holds whether or not the old dialog is already gone: dark.data() is then null, and the cache
  // was just shown not to be.
  EXPECT_NE(gate.unlock_dialog_cache.data(), dark.data());
  EXPECT_TRUE(wait_until([&] { return dark == nullptr; }, 30000));

  LockDriver driver;
  bool light_card = false;
  driver.then([&] { return open_lock() != nullptr; },
              [&] {
                light_card = open_lock()->styleSheet().contains(
                    QStringLiteral("QFrame#app_lock_card { background-color: #FFFFFF"));
                open_lock()->reject();
              });
  window->handle_nav_action(key(ACTION_PVZ_STATS));
  EXPECT_TRUE(driver.done());
  EXPECT_TRUE(light_card);
  // Toggles the theme back and waits, so the fixture does not destroy the window in the middle of
  // a switch.
  window->toggle_theme();
  ASSERT_TRUE(wait_until([&] { return !window->theme_state().switching; }, 30000));
}

}  // namespace
}  // namespace velkano::shell
