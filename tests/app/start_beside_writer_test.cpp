// A start beside RU Zadar's writer, a process of its own committing every few milliseconds: the
// entry's steps run in their order with the real daily copy and the real main window, and the
// window is built and fully shown while the copy is still held on its own thread; RU Zadar's
// writer is never refused, and the copy is made once the writer falls quiet.
#include "app/config/config.h"
#include "app/data/db/connection.h"
#include "app/data/db/daily_backup.h"
#include "app/services/background/in_process_pool.h"
#include "app/services/daily_copy.h"
#include "app/shell/main_window.h"
#include "app/shell/startup.h"
#include "app/ui/widgets/loading/loading_overlay.h"
#include "tests/support/fixture_db.h"
#include "tests/support/https_test_server.h"
#include "tests/support/live_db.h"
#include "tests/support/manual_timeout.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

#include <sqlite3.h>

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velkano::shell {
namespace {

using test_support::wait_until;

const QDate kToday(2026, 3, 6);

// The entry's steps: those before the daily copy are this test process's own (it is the
// application already), the copy and the window are the program's.
class StartBesideWriter final : public StartupSteps {
 public:
  std::function<int()> event_loop;
  daily_copy::Seams copy_seams;
  std::unique_ptr<daily_copy::DailyCopyService> copy;
  std::unique_ptr<MaterialDesignApp> window;
  bool failed = false;

  std::optional<int> run_pool_worker(int, char**) override { return std::nullopt; }
  void configure_ui_scale() override {}
  void configure_pre_qt_60fps() override {}
  void install_exception_hook() override {}
  int run_print_worker(const QString&) override { return 1; }
  void create_application(int&, char**) override {}
  void configure_qt_60fps() override {}
  void install_material_typography() override {}
  void apply_text_selection_palette() override {}
  void install_crash_alert() override {}
  bool claim_single_instance() override { return true; }
  void notify_running_instance() override {}
  void listen_for_activation() override {}
  void set_window_icon() override {}
  bool live_database_exists() override { return true; }
  void show_missing_database_alert() override {}
  // The program's own step, with the test's copy.
  void start_daily_backup() override {
    copy = daily_copy::start_beside_application(*QCoreApplication::instance(), std::move(copy_seams));
  }
  void prepare_main_window() override {
    window =
        std::make_unique<MaterialDesignApp>(true, [] { return std::make_unique<background::InProcessWorkerPool>(1); });
    window->set_skip_next_startup_fade(true);
  }
  void sync_authorization_session() override {}
  void reveal_main_window() override {
    window->stage_loading_overlay()->stop_immediately();
    window->prepare_open_fade();
    window->show();
  }
  void mark_event_loop_active() override {}
  int exec_event_loop() override { return event_loop(); }
  void report_startup_failure(std::exception_ptr) override { failed = true; }
};

TEST(StartBesideWriter, TheWindowIsShownWhileTheCopyIsHeldAndRUZadarIsNeverRefused) {
  test_support::LiveDbFolder live;
  {
    test_support::FixtureDb fixture(live.live_path());
    fixture.populate();
  }
  // Nothing answers there: the window's update check fails at once and stays silent.
  test_support::set_env("VLK_SERVER_URL",
                        QStringLiteral("https://127.0.0.1:%1").arg(test_support::unused_loopback_port()));
  config::set_current_theme(QStringLiteral("dark"));

  // RU Zadar as busy as it gets (a commit every few milliseconds), quiet for a moment each second.
  QProcess writer;
  writer.start(QStringLiteral(VELKANO_LIVE_WRITER_PROBE),
               {live.live_path(), QStringLiteral("600"), QStringLiteral("300"), QString(), QStringLiteral("1")});
  ASSERT_TRUE(writer.waitForStarted(30000));
  ASSERT_TRUE(test_support::wait_for_output(writer, "ready", 120000));
  QByteArray out;
  qsizetype scanned = 0;
  bool keep_writing = true;
  // Reads the writer's lines; lets it go on after each quiet moment while it is to keep writing.
  const auto writer_is_quiet = [&] {
    writer.waitForReadyRead(5);
    out += writer.readAllStandardOutput();
    const qsizetype at = out.indexOf("quiet\n", scanned);
    if (at < 0) return false;
    scanned = at + 6;
    if (keep_writing) writer.write("go\n");
    return !keep_writing;
  };

  // The copy is held on its thread until the test lets it go: a start that waited for the copy
  // would show no window meanwhile. The limit is as generous as a start of the program is given
  // on a loaded machine.
  std::atomic<bool> release{false};
  std::atomic<bool> held_past_limit{false};

  StartBesideWriter steps;
  auto retry_owner = std::make_unique<test_support::ManualTimeout>(daily_copy::RETRY_INTERVAL_MS);
  test_support::ManualTimeout& retry = *retry_owner;
  steps.copy_seams.copy = [&](const QDate& day, std::stop_token stop) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!release && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!release) held_past_limit = true;
    db::DailyBackupOptions options;
    options.today = day;
    options.stop = stop;
    return db::perform_daily_backup(options);
  };
  steps.copy_seams.retry = std::move(retry_owner);
  steps.copy_seams.today = [] { return kToday; };
  bool shown_while_copying = false;
  steps.event_loop = [&] {
    // Shown in full: the open fade has ended and the runtime services have started.
    const bool shown = wait_until(
        [&] {
          writer_is_quiet();
          return steps.window->start_state().runtime_services_started || held_past_limit;
        },
        120000);
    EXPECT_TRUE(shown);
    shown_while_copying = shown && steps.copy->copying() && !held_past_limit;
    EXPECT_EQ(steps.window->windowOpacity(), 1.0);
    release = true;
    EXPECT_TRUE(wait_until(
        [&] {
          writer_is_quiet();
          return !steps.copy->copying();
        },
        120000));
    if (steps.copy->last_outcome() == daily_copy::Outcome::Transient) {
      // RU Zadar kept writing through the whole try: the copy is made once it falls quiet.
      keep_writing = false;
      EXPECT_TRUE(wait_until(writer_is_quiet, 120000));
      EXPECT_TRUE(retry.expire());
    }
    EXPECT_TRUE(wait_until(
        [&] {
          writer_is_quiet();
          return steps.copy->done();
        },
        120000));
    return 0;
  };

  char name[] = "velkano";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(run_startup(1, argv, steps), 0);
  EXPECT_FALSE(steps.failed);
  EXPECT_TRUE(shown_while_copying) << "the window waited for the daily copy";
  EXPECT_EQ(steps.copy->last_outcome(), daily_copy::Outcome::Made);
  {
    const QString copy = QDir(config::BACKUP_DIR()).filePath(QStringLiteral("wb_dudov_db_2026-03-06.sqlite"));
    const db::Connection conn =
        db::Connection::open(config::file_uri(copy) + QStringLiteral("?mode=ro"), SQLITE_OPEN_READONLY);
    EXPECT_EQ(db::value_text(conn.query(QStringLiteral("PRAGMA integrity_check")).front().front()),
              QStringLiteral("ok"));
  }
  steps.window->_shutdown_background_services();
  steps.window.reset();

  writer.closeWriteChannel();  // the quiet writer ends
  ASSERT_TRUE(writer.waitForFinished(120000));
  out += writer.readAllStandardOutput();
  int refused = -1;
  for (const QByteArray& line : out.split('\n')) {
    const QList<QByteArray> words = line.split(' ');
    if (words.size() == 5 && words[0] == "done") refused = words[2].toInt();
  }
  EXPECT_EQ(refused, 0) << "RU Zadar's writer was refused";
}

}  // namespace
}  // namespace velkano::shell
