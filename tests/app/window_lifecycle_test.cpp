/*
 * Drives a real main window through theme switches, tray use, closing and shutdown, and checks the
 * state it exposes after each step. All tests but one go through a fixture that builds the window,
 * puts in a fake tray answer and a counted quit, shows it and then starts the runtime services.
 * That order matters, because the seams have to be in place before the services use them. Much of
 * the behaviour is asynchronous, so the tests wait on conditions and timers instead of expecting
 * results at once. The theme is process-wide state and is set back to dark around each fixture
 * test.
 */
#include "app/config/config.h"
#include "app/features/printing/cell_print.h"
#include "app/features/reviews/reviews_page.h"
#include "app/services/background/in_process_pool.h"
#include "app/services/background/process_pool.h"
#include "app/services/background/work_functions.h"
#include "app/shell/main_window.h"
#include "app/ui/widgets/feedback/toast.h"
#include "tests/support/https_test_server.h"
#include "tests/support/pool_test_support.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QDeadlineTimer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <atomic>

namespace velkano::shell {
namespace {

using test_support::wait_until;

// Default factory for open(). Only the shutdown test passes its own, because it needs real worker
// processes with pids to check.
std::unique_ptr<background::WorkerPool> in_process_pool() {
  return std::make_unique<background::InProcessWorkerPool>(1);
}

// A shown window whose runtime services start with the test's seams: a tray when `with_tray`,
// and a quit that is only counted.
struct LifecycleWindow : ::testing::Test {
  // Call once at the start of a test. The factory is kept by the window and may be called again
  // later, as the shutdown test shows when it restarts the executor.
  void open(bool with_tray, WorkerPoolFactory factory = in_process_pool) {
    // Set before the window is built, so it starts from a known theme; the first step of the theme
    // test goes to light and relies on this.
    config::set_current_theme(QStringLiteral("dark"));
    window = std::make_unique<MaterialDesignApp>(true, std::move(factory));
    window->mark_session_unlocked();  // the PIN gate is tested on its own
    RuntimeSeams seams;
    // Captured by value: the window keeps this function after open() has returned and its
    // parameter is gone.
    seams.tray_available = [with_tray] { return with_tray; };
    // Counting replaces ending the process, which would stop the test run. Tests read the count to
    // tell one quit from two.
    seams.quit = [this] { ++quits; };
    // Nothing answers there: the update check fails at once and stays silent.
    test_support::set_env("VLK_SERVER_URL",
                          QStringLiteral("https://127.0.0.1:%1").arg(test_support::unused_loopback_port()));
    window->set_runtime_seams(std::move(seams));
    // Must come before show(): the fade skipped is that of the next start, and a running fade
    // would disturb checks on visibility and opacity.
    window->set_skip_next_startup_fade(true);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Last, once the window is exposed. The tray icon exists only after this call, as the test
    // that closes a window without it shows.
    window->activate_runtime_services();
  }
  void TearDown() override {
    // Runs even when a test has already shut the window down, so the shutdown has to tolerate
    // being called again. The null check covers a test that ended before the window was made.
    if (window) window->_shutdown_background_services();
    config::set_current_theme(QStringLiteral("dark"));
  }

  std::unique_ptr<MaterialDesignApp> window;
  // GoogleTest builds a new fixture for each test, so the count starts from zero every time.
  int quits = 0;
};

// ---- Theme switch -------------------------------------------------------------------------------

TEST_F(LifecycleWindow, OneThemeSwitchAtATimeFadesOutSwitchesStoresAndFadesIn) {
  open(false);
  struct Step {
    const char* to;
    const char* notice;
  };
  // The order is part of the test: the window starts dark, so the first press leads to light and
  // the second back to dark. Each round also proves that the previous one left the window ready
  // for another switch.
  for (const Step step : {Step{"light", "Тема изменена на светлую"}, Step{"dark", "Тема изменена на тёмную"}}) {
    SCOPED_TRACE(step.to);
    const QString before = config::CURRENT_THEME();
    window->toggle_theme();
    ASSERT_TRUE(window->theme_state().switching);
    // Kept as a raw pointer to compare identity: if the second press started a new fade, the state
    // would hold a different animation.
    const QVariantAnimation* fade_out = window->theme_state().fade_out;
    ASSERT_NE(fade_out, nullptr);
    EXPECT_EQ(fade_out->duration(), 250);
    EXPECT_EQ(fade_out->easingCurve().type(), QEasingCurve::InQuart);
    window->toggle_theme();  // ignored during the fade-out
    EXPECT_EQ(window->theme_state().fade_out, fade_out);
    EXPECT_EQ(config::CURRENT_THEME(), before) << "nothing switches before the window is faded out";

    // The wait runs the event loop, which the fade needs in order to advance. The theme changes
    // only when the fade-out has ended, so the new value marks the middle of the switch.
    ASSERT_TRUE(wait_until([&] { return config::CURRENT_THEME() != before; }, 30000));
    EXPECT_EQ(config::CURRENT_THEME(), QLatin1String(step.to));
    // The choice must also be stored in the settings, not just held in memory, at the moment the
    // theme changes.
    EXPECT_EQ(config::settings().value_string(QString::fromLatin1(config::THEME_SETTINGS_KEY), {}),
              QLatin1String(step.to));
    // On a slow machine the fade-in may be over by now, and a press would then rightly start a new
    // switch. The press is therefore made only while the switch still runs.
    if (window->theme_state().switching) {
      window->toggle_theme();  // ignored during the fade-in
      EXPECT_EQ(config::CURRENT_THEME(), QLatin1String(step.to));
    }
    ASSERT_TRUE(wait_until([&] { return !window->theme_state().switching; }, 30000));
    const QVariantAnimation* fade_in = window->theme_state().fade_in;
    ASSERT_NE(fade_in, nullptr);
    EXPECT_EQ(fade_in->duration(), 350);
    EXPECT_EQ(fade_in->easingCurve().type(), QEasingCurve::OutQuart);
    EXPECT_EQ(config::CURRENT_THEME(), QLatin1String(step.to)) << "the presses during the fades changed nothing";
    // Exact equality is meant: a fade-in that stopped just short of 1.0 would leave the window
    // slightly transparent.
    EXPECT_EQ(window->windowOpacity(), 1.0);
    EXPECT_EQ(window->toast()->label()->text(), QString::fromUtf8(step.notice));
  }
}

// Compares each part with its own earlier look instead of with fixed style text, so the styles can
// be edited without touching this test. A part that ignores the switch fails the first comparison,
// and one that doesn't return to its dark look fails the second.
TEST_F(LifecycleWindow, EveryLongLivedPartTakesTheNewTheme) {
  open(true);
  // What each part shows of the theme; every one must change with it and come back with it.
  struct Part {
    const char* name;
    std::function<QString()> look;
  };
  // The lambdas below read through this reference each time they are called, so the same table
  // gives the look before, during and after the change.
  MaterialDesignApp& w = *window;
  const Part parts[] = {
      {"window", [&] { return w.styleSheet(); }},
      {"search badge", [&] { return w.header().search_status_label->styleSheet(); }},
      {"cell printing", [&] { return w.pages().cell_print_page->styleSheet(); }},
      {"reviews", [&] { return w.pages().reviews_page->styleSheet(); }},
      {"settings dialog", [&] { return w.settings_page()->prebuilt_dialog_theme(); }},
  };
  // The dark looks are the baseline, stored by index in the order of the parts table.
  std::vector<QString> dark;
  for (const Part& part : parts) dark.push_back(part.look());
  const QString tray_style = w.tray().tray_menu->styleSheet();

  config::set_current_theme(QStringLiteral("light"));
  // Setting the theme in the config and applying it are separate steps here, without the fades of
  // toggle_theme(), so the looks can be compared right after the call.
  w.apply_theme();
  for (size_t i = 0; i < std::size(parts); ++i) EXPECT_NE(parts[i].look(), dark[i]) << parts[i].name;
  EXPECT_EQ(w.settings_page()->prebuilt_dialog_theme(), QStringLiteral("light"));
  EXPECT_EQ(w.tray().tray_menu->styleSheet(), tray_style) << "the tray menu is the same in both themes";

  config::set_current_theme(QStringLiteral("dark"));
  w.apply_theme();
  for (size_t i = 0; i < std::size(parts); ++i) EXPECT_EQ(parts[i].look(), dark[i]) << parts[i].name;
}

// ---- Tray and close -----------------------------------------------------------------------------

TEST_F(LifecycleWindow, TheTrayMenuOpensHidesAndExits) {
  open(true);
  ASSERT_NE(window->tray().tray_icon, nullptr);
  EXPECT_TRUE(window->tray().tray_icon->isVisible());
  QMenu* menu = window->tray().tray_menu;
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(window->tray().tray_icon->contextMenu(), menu);
  EXPECT_GE(menu->minimumWidth(), 290);
  EXPECT_TRUE(menu->testAttribute(Qt::WA_TranslucentBackground));
  const QList<QAction*> actions = menu->actions();
  // Fatal on mismatch, since the loop below indexes the list up to 4.
  ASSERT_EQ(actions.size(), 5);
  struct Entry {
    const char* text;
    bool separator;
    bool enabled;
  };
  const Entry entries[] = {
      {"Velkano", false, false}, {"Открыть Velkano", false, true}, {"Скрыть", false, true},
      {"", true, true},          {"Выход", false, true},
  };
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(actions[i]->text(), QString::fromUtf8(entries[i].text)) << i;
    EXPECT_EQ(actions[i]->isSeparator(), entries[i].separator) << i;
    EXPECT_EQ(actions[i]->isEnabled(), entries[i].enabled) << i;
  }
  const QString style = menu->styleSheet();
  for (const char* rule : {"#202020", "#F4F4F4", "#2D2D2D", "border-radius: 8px", "#303030", "#A0A0A0", "#505050"}) {
    EXPECT_TRUE(style.contains(QLatin1String(rule))) << rule;
  }

  actions[2]->trigger();  // "Скрыть"
  EXPECT_FALSE(window->isVisible());
  // Hiding must not be taken for closing: the window goes away but nothing begins to shut down.
  EXPECT_FALSE(window->close_state().shutdown_started);
  actions[1]->trigger();  // "Открыть Velkano"
  EXPECT_TRUE(window->isVisible());
  ASSERT_NE(window->start_state().startup_anim, nullptr);
  EXPECT_EQ(window->start_state().startup_anim->duration(), 500) << "it comes back with the show fade";

  // A plain click on the icon brings it back too; the context-menu click does not.
  window->hide();
  // The handler is called directly with the reason, so the test needs no real click on a system
  // tray.
  window->_on_tray_activated(QSystemTrayIcon::Context);
  EXPECT_FALSE(window->isVisible());
  window->_on_tray_activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(window->isVisible());
}

TEST_F(LifecycleWindow, ACloseHidesToTheTrayAndCellPrintingGoesOn) {
  open(true);
  // QWidget::close() returns false when the close event is ignored. With a tray the window refuses
  // the event and hides itself instead.
  EXPECT_FALSE(window->close()) << "the close is refused";
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->close_state().shutdown_started);
  // The executor still exists and the print engine is not shutting down, so work in progress
  // survives a hidden window.
  EXPECT_NE(window->_table_executor(), nullptr);
  EXPECT_FALSE(window->pages().cell_print_page->engine()->shutting_down());
  EXPECT_TRUE(window->tray().tray_icon->isVisible());
  EXPECT_EQ(quits, 0);
}

// The counterpart of the previous test: with no tray there would be no way to bring a hidden
// window back, so the close is accepted and the shutdown has already run when close() returns.
TEST_F(LifecycleWindow, ACloseWithoutATrayEndsTheProgram) {
  open(false);
  EXPECT_EQ(window->tray().tray_icon, nullptr);
  EXPECT_TRUE(window->close());
  EXPECT_TRUE(window->close_state().shutdown_started);
  EXPECT_EQ(window->_table_executor(), nullptr);
  EXPECT_TRUE(window->pages().cell_print_page->engine()->shutting_down());
}

// Uses no fixture, because open() would start the services. The seam says a tray is available, yet
// no icon has been made, so the decision has to follow the existing icon and not the mere
// availability.
TEST(WindowClose, ACloseBeforeTheRuntimeServicesStartedEndsTheProgram) {
  MaterialDesignApp w(true, in_process_pool);
  RuntimeSeams seams;
  seams.tray_available = [] { return true; };
  w.set_runtime_seams(seams);
  w.set_skip_next_startup_fade(true);
  w.show();
  EXPECT_TRUE(w.close());
  EXPECT_TRUE(w.close_state().shutdown_started);
  EXPECT_EQ(w.tray().tray_icon, nullptr);
}

TEST_F(LifecycleWindow, ExitChosenTwiceEndsTheProgramOnce) {
  open(true);
  QAction* exit = window->tray().tray_menu->actions().at(4);
  // Both triggers come before the event loop runs again, so the second arrives while the first
  // exit is still pending.
  exit->trigger();
  exit->trigger();
  EXPECT_TRUE(window->close_state().allow_close);
  EXPECT_FALSE(window->close_state().shutdown_started) << "the exit waits for the next loop turn";
  ASSERT_TRUE(wait_until([&] { return quits > 0; }));
  // Gives a second, wrongly queued quit the time to arrive; checking the count right after the
  // first one would miss it.
  ASSERT_TRUE(test_support::run_timers_due_within(50));
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(window->close_state().shutdown_started);
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->tray().tray_icon->isVisible()) << "the shutdown hides the tray icon";
  // A third request, now after the shutdown has finished, must not quit again either.
  window->_exit_from_tray();
  ASSERT_TRUE(test_support::run_timers_due_within(50));
  EXPECT_EQ(quits, 1);
}

// ---- Shutdown -----------------------------------------------------------------------------------

TEST_F(LifecycleWindow, TheShutdownEndsEveryBackgroundServiceAndLeavesNoWorkerProcess) {
  test_support::register_test_work_functions();
  // Borrowed pointers: the window owns the pools. They are used only before the shutdown, and
  // afterwards the test relies on the copied pids.
  std::vector<background::ProcessWorkerPool*> made;
  open(true, [&made] {
    background::ProcessPoolOptions options;
    options.program = test_support::test_worker_host_path();
    options.size = 2;
    auto pool = std::make_unique<background::ProcessWorkerPool>(options);
    made.push_back(pool.get());
    return pool;
  });
  ASSERT_TRUE(test_support::wait_for(window->pools().table_warm_future));
  // A replaced pool whose item still runs, and the current pool, both with live workers.
  const test_support::StartMarker started;
  const background::WorkFuture long_item = window->_table_executor()->submit(
      background::WorkItem{QString::fromLatin1(test_support::TEST_SLEEP), {30000, started.path()}});
  // The item must really be running before the restart, or the old pool might have nothing to keep
  // it in the retired list.
  ASSERT_TRUE(started.wait());
  window->_restart_table_executor();
  ASSERT_EQ(window->pools().retired.size(), 1u);
  ASSERT_TRUE(test_support::wait_for(window->pools().table_warm_future));
  std::vector<qint64> pids;
  for (const background::ProcessWorkerPool* pool : made) {
    for (const qint64 pid : pool->worker_pids()) pids.push_back(pid);
  }
  // Each pool has two workers at most, so three pids can't come from one pool: both the retired
  // and the current one are represented.
  ASSERT_GE(pids.size(), 3u);
  for (const qint64 pid : pids) ASSERT_TRUE(test_support::process_alive(pid)) << pid;

  // Every thread of the global pool busy, and one more task waiting behind them.
  // Other work of the window may hold a thread too, so the test only needs every thread busy.
  QThreadPool* global = QThreadPool::globalInstance();
  const int threads = global->maxThreadCount();
  // Shared ownership lets the tasks hold the semaphore, counter and flag by themselves, even if
  // the test returns early.
  auto release = std::make_shared<QSemaphore>();
  auto running = std::make_shared<std::atomic<int>>(0);
  auto queued_ran = std::make_shared<std::atomic<bool>>(false);
  struct Unblock {
    QThreadPool* pool;
    std::shared_ptr<QSemaphore> semaphore;
    int count;
    // Runs also when an ASSERT leaves the test early. Without it the blocked tasks would hold
    // threads of the process-wide pool for good and later tests would suffer.
    ~Unblock() {
      semaphore->release(count);
      pool->waitForDone();
    }
  } unblock{global, release, threads + 1};
  for (int i = 0; i < threads; ++i) {
    global->start([release, running] {
      ++*running;
      release->acquire();
    });
  }
  // Waited for without the event loop: Qt's painting may itself wait for a thread of this pool.
  QDeadlineTimer busy(20000);
  while (!(running->load() >= 1 && global->activeThreadCount() == threads) && !busy.hasExpired()) QThread::msleep(2);
  ASSERT_EQ(global->activeThreadCount(), threads);
  // With every thread taken, this task can only wait in the queue. It runs only if the shutdown
  // fails to drop it.
  global->start([queued_ran] { *queued_ran = true; });

  // The blockers are still held here, so a shutdown that waited for the global pool without a
  // limit would never return.
  window->_shutdown_background_services();
  release->release(threads + 1);
  // Waiting before the flag is read gives a task that was not dropped its chance to run and be
  // noticed.
  global->waitForDone();

  EXPECT_FALSE(queued_ran->load()) << "a queued task of the global pool was not dropped";
  for (const qint64 pid : pids) EXPECT_FALSE(test_support::process_alive(pid)) << pid;
  EXPECT_EQ(window->_table_executor(), nullptr);
  EXPECT_TRUE(window->pools().retired.empty());
  // An item cut off by the shutdown must end as failed, so whoever holds its future is not left
  // waiting forever.
  ASSERT_TRUE(long_item.done());
  EXPECT_TRUE(long_item.failed());
  EXPECT_TRUE(window->pages().cell_print_page->engine()->shutting_down());
  EXPECT_FALSE(window->tray().tray_icon->isVisible());
  EXPECT_FALSE(window->table_road().db_poll_timer->isActive());
  EXPECT_FALSE(window->search_state().adv_search_timer->isActive());
  EXPECT_FALSE(window->table_view_state().column_resize_timer->isActive());

  // Once only: a second shutdown and the application's quit signal change nothing.
  window->_shutdown_background_services();
  EXPECT_EQ(window->_table_executor(), nullptr);
}

}  // namespace
}  // namespace velkano::shell
