/*
 * Checks how starting at logon is switched on, off and queried, against a fake that keeps the
 * scheduled task and the Run values as plain fields. A packaged program is registered as a
 * scheduled task and a development run as a Run value; either one counts as enabled. The code
 * under test talks to the fake with command arguments and exit codes, and the tests then look at
 * the state left behind and the recorded calls. The last test uses the real system instead and
 * expects one without support.
 */
#include "app/platform/logon_registration.h"
#include "app/platform/windows_command_line.h"
#include "app/services/windows_startup.h"
#include "tests/support/windows_command_line_cases.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace velkano;
using namespace velkano::windows_startup;

namespace {

// The task scheduler and the Run key as plain state.
class FakeWindows final : public platform::LogonRegistration {
 public:
  bool supported_ = true;
  bool task = false;
  std::map<std::string, std::string> run_values;
  // Used only for /Create; the exit codes of /Query and /Delete follow from whether the task
  // exists.
  int create_exit_code = 0;
  bool create_times_out = false;
  bool delete_task_fails = false;  // the task survives /Delete
  bool registry_write_fails = false;
  bool task_registers_nothing = false;  // /Create answers 0 but nothing is there afterwards
  // Holds the arguments of each scheduler call in call order, so tests can look for a particular
  // step.
  std::vector<std::vector<std::string>> runs;
  std::string exe = "C:\\Program Files\\Velkano\\velkano.exe";

  bool supported() const override { return supported_; }
  RunResult run_task_scheduler(const std::vector<std::string>& args, int timeout_ms) override {
    // Checked on every call, so each scheduler command must be given the same limit of eight
    // seconds.
    EXPECT_EQ(timeout_ms, 8000);
    runs.push_back(args);
    RunResult r;
    // The scheduler program itself always starts in this fake; failures are expressed by the exit
    // code or the timeout.
    r.started = true;
    if (args[0] == "/Query") {
      r.exit_code = task ? 0 : 1;
    } else if (args[0] == "/Delete") {
      // The exit code is taken before the task is removed, so deleting an existing task answers 0.
      // With delete_task_fails it also answers 0 while the task stays, which only a later query
      // can reveal.
      r.exit_code = task ? 0 : 1;
      if (!delete_task_fails) task = false;
    } else if (args[0] == "/Create") {
      // Returns before the task is touched, so a timed out /Create leaves nothing registered.
      if (create_times_out) {
        r.timed_out = true;
        return r;
      }
      r.exit_code = create_exit_code;
      if (create_exit_code == 0 && !task_registers_nothing) task = true;
    }
    return r;
  }
  std::optional<std::string> read_run_value(const std::string& name) override {
    auto it = run_values.find(name);
    // A missing value is kept apart from an empty one, because the caller has to treat both as
    // switched off by different routes.
    if (it == run_values.end()) return std::nullopt;
    return it->second;
  }
  bool write_run_value(const std::string& name, const std::string& text) override {
    if (registry_write_fails) return false;
    run_values[name] = text;
    return true;
  }
  // Answers false when there was nothing to delete, which callers must not take for a failure to
  // switch off.
  bool delete_run_value(const std::string& name) override { return run_values.erase(name) > 0; }
  std::string executable_path() const override { return exe; }
};

}  // namespace

TEST(WindowsCommandLine, QuotesLikeCommandLineToArgv) {
  for (const auto& c : test::windows_quoted_argument_cases()) {
    EXPECT_EQ(platform::quote_windows_argument(c.arg), c.quoted) << c.arg;
  }
}

TEST(WindowsStartup, CommandLinesOfTheTaskScheduler) {
  const std::string command = startup_command("C:\\Program Files\\Velkano\\velkano.exe");
  // The path contains a space, so the command carries its own quotes.
  EXPECT_EQ(command, "\"C:\\Program Files\\Velkano\\velkano.exe\"");
  // Joining quotes the command a second time: its own quotes become \" inside the outer pair, so
  // they survive as part of the single /TR argument. /F lets /Create replace an existing task
  // without asking.
  EXPECT_EQ(platform::join_windows_command_line(create_task_args(command)),
            "/Create /TN \"Velkano - Dralvo\" /SC ONLOGON /RL HIGHEST /TR "
            "\"\\\"C:\\Program Files\\Velkano\\velkano.exe\\\"\" /F");
  EXPECT_EQ(platform::join_windows_command_line(query_task_args()), "/Query /TN \"Velkano - Dralvo\"");
  EXPECT_EQ(platform::join_windows_command_line(delete_task_args()), "/Delete /TN \"Velkano - Dralvo\" /F");
}

TEST(WindowsStartup, QueryReadsTaskAndRunValue) {
  struct Case {
    bool task;
    std::optional<std::string> run_value;
    bool enabled;
  };
  // Either registration alone is enough. A Run value that is empty or holds only spaces starts
  // nothing and counts as off.
  const std::vector<Case> cases = {
      {false, std::nullopt, false},       {true, std::nullopt, true},      {false, std::string("\"C:\\v.exe\""), true},
      {false, std::string("   "), false}, {false, std::string(""), false},
  };
  for (const auto& c : cases) {
    FakeWindows win;
    win.task = c.task;
    if (c.run_value) win.run_values[RUN_VALUE_NAME] = *c.run_value;
    EXPECT_EQ(is_startup_enabled(win), c.enabled);
  }
}

TEST(WindowsStartup, SwitchingOnThePackagedProgram) {
  FakeWindows win;
  win.run_values[RUN_VALUE_NAME] = "\"C:\\dev\\velkano.exe\"";  // left by a development run
  EXPECT_TRUE(set_startup_enabled(win, true, true));
  EXPECT_TRUE(win.task);
  EXPECT_EQ(win.run_values.count(RUN_VALUE_NAME), 0u) << "the Run value is removed";
  EXPECT_TRUE(set_startup_enabled(win, true, true)) << "switching on twice replaces the task";
  // One more scheduler call follows /Create, so the creation is the last but one entry, not the
  // last.
  const auto& create = win.runs[win.runs.size() - 2];
  EXPECT_EQ(create.front(), "/Create");
  // Index 8 is the command: /Create, /TN, name, /SC, ONLOGON, /RL, HIGHEST and /TR take 0 to 7.
  EXPECT_EQ(create[8], "\"C:\\Program Files\\Velkano\\velkano.exe\"");
}

TEST(WindowsStartup, SwitchingOnADevelopmentRunWritesTheRunValue) {
  FakeWindows win;
  win.exe = "C:\\src\\build\\velkano.exe";
  EXPECT_TRUE(set_startup_enabled(win, true, false));
  EXPECT_FALSE(win.task);
  // This path has no spaces, so unlike the packaged one it is stored without quotes.
  EXPECT_EQ(win.run_values[RUN_VALUE_NAME], "C:\\src\\build\\velkano.exe");
}

TEST(WindowsStartup, Failures) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*setup)(FakeWindows&);
    bool enabled;
    bool packaged;
    const char* message;
  };
  // Each row breaks one step and names the message that step must give. The registry row needs
  // packaged to be false, since only a development run writes the Run value.
  const std::vector<Case> cases = {
      {"scheduler refuses", [](FakeWindows& w) { w.create_exit_code = 1; }, true, true, MSG_TASK_NOT_CREATED},
      {"scheduler silent", [](FakeWindows& w) { w.create_times_out = true; }, true, true, MSG_TIMEOUT},
      {"not found afterwards", [](FakeWindows& w) { w.task_registers_nothing = true; }, true, true, MSG_NOT_CONFIRMED},
      {"registry refuses", [](FakeWindows& w) { w.registry_write_fails = true; }, true, false, MSG_RUN_VALUE_FAILED},
      {"task survives switching off",
       [](FakeWindows& w) {
         w.task = true;
         w.delete_task_fails = true;
       },
       false, true, MSG_NOT_REMOVED},
      {"not windows", [](FakeWindows& w) { w.supported_ = false; }, true, true, MSG_ONLY_WINDOWS},
  };
  for (const auto& c : cases) {
    FakeWindows win;
    c.setup(win);
    try {
      // Reaching the next line means nothing was thrown; ADD_FAILURE records that and the loop
      // goes on with the next row.
      set_startup_enabled(win, c.enabled, c.packaged);
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const StartupError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
}

TEST(WindowsStartup, SwitchingOffWhenNothingIsRegistered) {
  FakeWindows win;
  // The answer is the resulting state, not success: false here means startup is off, and having
  // nothing to remove is no error.
  EXPECT_FALSE(set_startup_enabled(win, false, true));
  win.task = true;
  win.run_values[RUN_VALUE_NAME] = "x";
  // Switching off clears both the task and the Run value, although the program is marked as
  // packaged.
  EXPECT_FALSE(set_startup_enabled(win, false, true));
  EXPECT_FALSE(win.task);
  EXPECT_TRUE(win.run_values.empty());
}

TEST(WindowsStartup, ThisSystemAnswers) {
  // No fake is passed, so these calls reach the platform the test runs on.
  EXPECT_FALSE(is_startup_enabled());
  try {
    set_startup_enabled(true);
    ADD_FAILURE() << "start at logon must not be offered here";
  } catch (const StartupError& e) {
    EXPECT_EQ(e.message(), QString::fromUtf8("Автозапуск поддерживается только в Windows"));
  }
}
