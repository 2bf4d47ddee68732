/*
 * Switches start at logon on or off and reports its state, working through a LogonRegistration
 * that runs the task scheduler and edits one Run value. Enabling writes one registration, the task
 * for a packaged build or else the Run value, while disabling and querying deal with both. After a
 * change the state is read back by the same check that queries use, so a switch either returns a
 * confirmed state or throws StartupError. The overloads without a system argument supply the
 * platform's own registration and the build's packaged flag.
 */
#include "app/services/windows_startup.h"

#include "app/config/config.h"
#include "app/platform/logon_registration.h"
#include "app/platform/windows_command_line.h"

#include <algorithm>
#include <cctype>

namespace velkano::windows_startup {

namespace {

bool is_blank(const std::string& text) {
  // The unsigned char parameter matters: std::isspace is undefined for the negative values plain
  // char can hold. Empty text counts as blank.
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

bool task_exists(platform::LogonRegistration& system) {
  const auto result = system.run_task_scheduler(query_task_args(), TASK_SCHEDULER_TIMEOUT_MS);
  return result.started && !result.timed_out && result.exit_code == 0;
}

bool run_value_exists(platform::LogonRegistration& system) {
  const auto text = system.read_run_value(RUN_VALUE_NAME);
  // A value that exists but is blank would start nothing, so it counts as no registration.
  return text && !is_blank(*text);
}

}  // namespace

std::string startup_command(const std::string& executable_path) {
  return platform::join_windows_command_line({executable_path});
}

std::vector<std::string> query_task_args() { return {"/Query", "/TN", TASK_NAME}; }

std::vector<std::string> delete_task_args() { return {"/Delete", "/TN", TASK_NAME, "/F"}; }

std::vector<std::string> create_task_args(const std::string& command) {
  // /F overwrites a task of the same name without a prompt, so enabling twice succeeds.
  return {"/Create", "/TN", TASK_NAME, "/SC", "ONLOGON", "/RL", "HIGHEST", "/TR", command, "/F"};
}

bool is_startup_enabled(platform::LogonRegistration& system) {
  if (!system.supported()) return false;
  return task_exists(system) || run_value_exists(system);
}

bool set_startup_enabled(platform::LogonRegistration& system, bool enabled, bool packaged) {
  if (!system.supported()) throw StartupError(MSG_ONLY_WINDOWS);

  if (!enabled) {
    // The result is ignored because deleting a task that does not exist also fails; the read-back
    // below decides.
    system.run_task_scheduler(delete_task_args(), TASK_SCHEDULER_TIMEOUT_MS);
    system.delete_run_value(RUN_VALUE_NAME);
    // A registration that survived the removal must not be reported as switched off.
    if (is_startup_enabled(system)) throw StartupError(MSG_NOT_REMOVED);
    return false;
  }

  const std::string command = startup_command(system.executable_path());
  if (packaged) {
    const auto result = system.run_task_scheduler(create_task_args(command), TASK_SCHEDULER_TIMEOUT_MS);
    // Tested before the general failure so that the caller can tell a timeout apart through
    // timed_out().
    if (result.timed_out) throw StartupError(MSG_TIMEOUT, true);
    if (!result.started || result.exit_code != 0) throw StartupError(MSG_TASK_NOT_CREATED);
    // The task replaces a Run value of an earlier development run, so the program starts once.
    system.delete_run_value(RUN_VALUE_NAME);
  } else if (!system.write_run_value(RUN_VALUE_NAME, command)) {
    throw StartupError(MSG_RUN_VALUE_FAILED);
  }

  if (!is_startup_enabled(system)) throw StartupError(MSG_NOT_CONFIRMED);
  return true;
}

bool is_startup_enabled() { return is_startup_enabled(platform::system_logon_registration()); }

bool set_startup_enabled(bool enabled) {
  return set_startup_enabled(platform::system_logon_registration(), enabled, config::is_packaged_build());
}

}  // namespace velkano::windows_startup
