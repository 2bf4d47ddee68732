#pragma once

#include <QString>

#include <stdexcept>
#include <string>
#include <vector>

namespace velkano::platform {
class LogonRegistration;
}

// Start at logon: a scheduled task for the packaged program, the current user's Run value for a
// development run. Both calls block for seconds (they run the task scheduler) and belong on a
// pool thread.
namespace velkano::windows_startup {

inline constexpr char TASK_NAME[] = "Velkano - Dralvo";
inline constexpr char RUN_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr char RUN_VALUE_NAME[] = "Velkano_Dralvo";
inline constexpr int TASK_SCHEDULER_TIMEOUT_MS = 8000;

inline constexpr char MSG_ONLY_WINDOWS[] = "Автозапуск поддерживается только в Windows";
inline constexpr char MSG_TASK_NOT_CREATED[] = "Windows не удалось создать задачу автозапуска";
inline constexpr char MSG_NOT_CONFIRMED[] = "Не удалось подтвердить регистрацию автозапуска";
inline constexpr char MSG_NOT_REMOVED[] = "Не удалось отключить автозапуск";
inline constexpr char MSG_RUN_VALUE_FAILED[] = "Не удалось записать автозапуск в реестр Windows";
inline constexpr char MSG_TIMEOUT[] = "Планировщик заданий Windows не ответил вовремя";

// A failure of switching; the message is Russian and travels with it.
class StartupError : public std::runtime_error {
 public:
  explicit StartupError(const char* message, bool timed_out = false)
      : std::runtime_error(message), timed_out_(timed_out) {}
  QString message() const { return QString::fromUtf8(what()); }
  bool timed_out() const { return timed_out_; }

 private:
  bool timed_out_;
};

// The command started at logon: the executable alone (it has no console in either kind of run),
// quoted by the Windows command-line rules.
std::string startup_command(const std::string& executable_path);

// Arguments of the task-scheduler runs.
std::vector<std::string> query_task_args();
std::vector<std::string> delete_task_args();
std::vector<std::string> create_task_args(const std::string& command);

// The registration state as the system reports it; never throws. False where start at logon is
// not supported.
bool is_startup_enabled(platform::LogonRegistration& system);
// Switches the registration and returns the state in effect, confirmed by reading it back.
// Throws StartupError.
bool set_startup_enabled(platform::LogonRegistration& system, bool enabled, bool packaged);

// The same for this system and this build.
bool is_startup_enabled();
bool set_startup_enabled(bool enabled);

}  // namespace velkano::windows_startup
