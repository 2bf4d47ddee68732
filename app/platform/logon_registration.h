#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velkano::platform {

// What starting at logon needs of the system: running the task scheduler and reading and
// writing one text value under the current user's Run key. Texts are UTF-8.
class LogonRegistration {
 public:
  virtual ~LogonRegistration() = default;

  // False where the system has no task scheduler or Run key (everywhere but Windows).
  virtual bool supported() const = 0;

  struct RunResult {
    bool started = false;    // false: the program could not be started
    bool timed_out = false;  // the program did not end within the time-out (it was killed)
    int exit_code = -1;
  };
  // Runs schtasks.exe with these arguments as a child process without a window, its output
  // captured and discarded, and waits at most `timeout_ms`.
  virtual RunResult run_task_scheduler(const std::vector<std::string>& args, int timeout_ms) = 0;

  // The Run value's text; no value when the key or the value is missing or cannot be read.
  virtual std::optional<std::string> read_run_value(const std::string& name) = 0;
  // Creates the Run key when missing and writes the value; false on a registry failure.
  virtual bool write_run_value(const std::string& name, const std::string& text) = 0;
  // Deletes the value; false when it could not be deleted (a missing value included).
  virtual bool delete_run_value(const std::string& name) = 0;

  // Absolute path of the running executable.
  virtual std::string executable_path() const = 0;
};

// The implementation for this system.
LogonRegistration& system_logon_registration();

}  // namespace velkano::platform
