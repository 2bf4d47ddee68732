/*
 * Runs run_startup against a fake set of steps and checks which steps it takes, in what order, and
 * what exit code it returns. A test sets answers or a failing step on the fake, calls start() with
 * a command line, then compares the recorded names with a full interface start or a prefix of it.
 * A new, removed or moved step therefore has to be entered in the full list, and the prefix
 * lengths that count past it must change too.
 */
#include "app/shell/startup.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velkano::shell {
namespace {

// A fake of every step: each records its name; the answers and failures are set per test.
class RecordingSteps final : public StartupSteps {
 public:
  std::vector<std::string> calls;
  // Empty means the process is no pool worker and the start goes on; a value ends the start with
  // that exit code.
  std::optional<int> pool_worker_exit;
  // The default exit codes differ (5 here, 7 for the event loop), so the returned number alone
  // tells which road was taken.
  int print_worker_exit = 5;
  QString print_job;
  bool claim = true;
  bool database = true;
  int loop_result = 7;
  std::string throw_in;  // the step that fails
  std::string failure_reported;

  void configure_ui_scale() override { step("configure_ui_scale"); }
  void configure_pre_qt_60fps() override { step("configure_pre_qt_60fps"); }
  void install_exception_hook() override { step("install_exception_hook"); }
  std::optional<int> run_pool_worker(int, char**) override {
    step("run_pool_worker");
    return pool_worker_exit;
  }
  int run_print_worker(const QString& job) override {
    step("run_print_worker");
    print_job = job;
    return print_worker_exit;
  }
  void create_application(int&, char**) override { step("create_application"); }
  void configure_qt_60fps() override { step("configure_qt_60fps"); }
  void install_material_typography() override { step("install_material_typography"); }
  void apply_text_selection_palette() override { step("apply_text_selection_palette"); }
  void install_crash_alert() override { step("install_crash_alert"); }
  bool claim_single_instance() override {
    step("claim_single_instance");
    return claim;
  }
  void notify_running_instance() override { step("notify_running_instance"); }
  void listen_for_activation() override { step("listen_for_activation"); }
  void set_window_icon() override { step("set_window_icon"); }
  bool live_database_exists() override {
    step("live_database_exists");
    return database;
  }
  void show_missing_database_alert() override { step("show_missing_database_alert"); }
  void start_daily_backup() override { step("start_daily_backup"); }
  void prepare_main_window() override { step("prepare_main_window"); }
  void sync_authorization_session() override { step("sync_authorization_session"); }
  void reveal_main_window() override { step("reveal_main_window"); }
  void mark_event_loop_active() override { step("mark_event_loop_active"); }
  int exec_event_loop() override {
    step("exec_event_loop");
    return loop_result;
  }
  // Leaves no entry in calls, so after a failure the last entry is still the step that threw.
  // Rethrowing is the way to read the message out of an exception_ptr.
  void report_startup_failure(std::exception_ptr error) override {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      failure_reported = e.what();
    }
  }

 private:
  // Records the name before it may throw, so a failing step still counts as taken. With throw_in
  // set to "create_application", that name ends calls and the exception says "failed:
  // create_application".
  void step(const char* name) {
    calls.emplace_back(name);
    if (throw_in == name) throw std::runtime_error(std::string("failed: ") + name);
  }
};

// The order is part of the expectation: the vectors are compared element by element, so two
// swapped steps fail a test as surely as a missing one.
const std::vector<std::string> kFullStart = {"run_pool_worker",
                                             "configure_ui_scale",
                                             "configure_pre_qt_60fps",
                                             "install_exception_hook",
                                             "create_application",
                                             "configure_qt_60fps",
                                             "install_material_typography",
                                             "apply_text_selection_palette",
                                             "install_crash_alert",
                                             "claim_single_instance",
                                             "listen_for_activation",
                                             "set_window_icon",
                                             "live_database_exists",
                                             "start_daily_backup",
                                             "prepare_main_window",
                                             "sync_authorization_session",
                                             "reveal_main_window",
                                             "mark_event_loop_active",
                                             "exec_event_loop"};

// The first n names of the full start; n must not exceed the list's length, since the iterator
// arithmetic is unchecked. first(4) ends with install_exception_hook.
std::vector<std::string> first(size_t n) { return {kFullStart.begin(), kFullStart.begin() + n}; }

// Takes args by value because argv needs writable characters; the pointers go into these strings,
// which live until run_startup has returned. The closing nullptr follows the convention of main
// and is not counted in argc.
int start(RecordingSteps& steps, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return run_startup(static_cast<int>(args.size()), argv.data(), steps);
}

TEST(Startup, AnInterfaceStartTakesEveryStepInOrderAndEndsWithTheLoopsResult) {
  RecordingSteps steps;
  EXPECT_EQ(start(steps, {"velkano"}), 7);
  EXPECT_EQ(steps.calls, kFullStart);
}

TEST(Startup, EachRoleAndRefusalEndsTheStartAtItsStep) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::function<void(RecordingSteps&)> arrange;
    int exit_code;
    std::vector<std::string> calls;
  };
  // Ten steps reach claim_single_instance and thirteen reach live_database_exists, so each list
  // stops at the question whose answer is no, followed by the one step that reacts to it.
  std::vector<std::string> second_instance = first(10);
  second_instance.push_back("notify_running_instance");
  std::vector<std::string> no_database = first(13);
  no_database.push_back("show_missing_database_alert");
  // The print worker branches off after the exception hook and before create_application, so the
  // fifth call is its own.
  std::vector<std::string> print_worker = first(4);
  print_worker.push_back("run_print_worker");

  const std::vector<Case> cases = {
      {"a second instance hands over and exits 0",
       {"velkano"},
       [](RecordingSteps& s) { s.claim = false; },
       0,
       second_instance},
      {"no live database: the alert, then exit 0",
       {"velkano"},
       [](RecordingSteps& s) { s.database = false; },
       0,
       no_database},
      {"a pool worker ends after its work",
       {"velkano", "--pool-worker"},
       [](RecordingSteps& s) { s.pool_worker_exit = 3; },
       3,
       first(1)},
      {"the print worker with a job path",
       {"velkano", "--wb-print-worker", "/tmp/vlk_print_1/job.json"},
       {},
       5,
       print_worker},
      {"the print worker's flag without a job path starts the interface",
       {"velkano", "--wb-print-worker"},
       {},
       7,
       kFullStart},
  };
  for (const Case& c : cases) {
    RecordingSteps steps;
    // Cases written with {} hold an empty std::function, and calling one would throw
    // std::bad_function_call.
    if (c.arrange) c.arrange(steps);
    EXPECT_EQ(start(steps, c.args), c.exit_code) << c.what;
    EXPECT_EQ(steps.calls, c.calls) << c.what;
  }
  // The job is the argument right after the flag; a further argument changes nothing.
  RecordingSteps printing;
  start(printing, {"velkano", "--wb-print-worker", "/tmp/vlk_print_1/job.json", "ignored"});
  EXPECT_EQ(printing.print_job, QStringLiteral("/tmp/vlk_print_1/job.json"));
}

TEST(Startup, AFailedDailyCopyIsWrittenOutAndTheStartGoesOn) {
  RecordingSteps steps;
  steps.throw_in = "start_daily_backup";
  testing::internal::CaptureStderr();
  EXPECT_EQ(start(steps, {"velkano"}), 7);
  const std::string err = testing::internal::GetCapturedStderr();
  // The failed copy is in the list too, as it was recorded before it threw, so the full list shows
  // that the later steps still ran.
  EXPECT_EQ(steps.calls, kFullStart);
  EXPECT_NE(err.find("failed: start_daily_backup"), std::string::npos) << err;
  EXPECT_TRUE(steps.failure_reported.empty()) << "not an uncaught failure";
}

TEST(Startup, AFailureEscapingAStepIsReportedAndEndsTheStartNonZero) {
  // One failure before the application exists, one while the window is built and one at its
  // reveal.
  for (const char* failing : {"create_application", "prepare_main_window", "reveal_main_window"}) {
    RecordingSteps steps;
    steps.throw_in = failing;
    EXPECT_EQ(start(steps, {"velkano"}), STARTUP_FAILURE_EXIT_CODE) << failing;
    EXPECT_EQ(steps.failure_reported, std::string("failed: ") + failing);
    EXPECT_EQ(steps.calls.back(), failing) << "nothing runs after the failure";
  }
}

}  // namespace
}  // namespace velkano::shell
