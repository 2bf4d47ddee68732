/*
 * Runs schtasks.exe as a windowless child process and reads, writes and deletes text values under
 * the current user's Run key. Each call opens the handles or the key it needs and closes them
 * before returning, so the one shared instance keeps no state between calls. Texts are widened to
 * UTF-16 on the way into Windows and narrowed to UTF-8 on the way out.
 */
#include "app/platform/logon_registration.h"

#include "app/platform/windows_command_line.h"

#include "app/platform/win_text.h"

#include <string>

namespace velkano::platform {

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class WindowsLogonRegistration final : public LogonRegistration {
 public:
  bool supported() const override { return true; }

  RunResult run_task_scheduler(const std::vector<std::string>& args, int timeout_ms) override {
    RunResult result;
    std::vector<std::string> argv{"schtasks.exe"};
    argv.insert(argv.end(), args.begin(), args.end());
    // Kept in a mutable string because CreateProcessW may write into the command line buffer it is
    // given.
    std::wstring command = win::widen(join_windows_command_line(argv));
    // TRUE makes the NUL handle inheritable. Together with the inherit argument of CreateProcessW
    // it lets the child write its output there.
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE nul = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = nul;
    si.hStdError = nul;
    si.hStdInput = nullptr;
    PROCESS_INFORMATION pi{};
    const BOOL ok =
        ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    // The child holds its own inherited copy by now, so this one is closed whether or not the
    // start succeeded.
    if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
    if (!ok) return result;
    result.started = true;
    // After a time-out exit_code keeps its -1, so callers have to look at timed_out before the
    // code.
    if (::WaitForSingleObject(pi.hProcess, static_cast<DWORD>(timeout_ms)) == WAIT_TIMEOUT) {
      ::TerminateProcess(pi.hProcess, 1);
      result.timed_out = true;
    } else {
      DWORD code = 0;
      ::GetExitCodeProcess(pi.hProcess, &code);
      result.exit_code = static_cast<int>(code);
    }
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return result;
  }

  std::optional<std::string> read_run_value(const std::string& name) override {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    const std::wstring wname = win::widen(name);
    std::optional<std::string> out;
    // The first query passes no buffer and only learns the type and the size in bytes. A value
    // that is not text counts as missing; REG_EXPAND_SZ text comes back with its variables
    // unexpanded.
    if (::RegQueryValueExW(key, wname.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
      // Registry text may be stored without a terminator, so one extra zero character is reserved.
      // "abc" stored with its terminator has 8 bytes, which gives 8 / 2 + 1 = 5 characters.
      std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
      if (::RegQueryValueExW(key, wname.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) ==
          ERROR_SUCCESS) {
        // Cuts at the first zero character, so the 5 characters of that example become the 3 of
        // "abc".
        buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
        out = win::narrow(buffer);
      }
    }
    ::RegCloseKey(key);
    return out;
  }

  bool write_run_value(const std::string& name, const std::string& text) override {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
      return false;
    }
    const std::wstring wtext = win::widen(text);
    // The size is in bytes and includes the terminator: "abc" is written as (3 + 1) * 2 = 8 bytes.
    const LSTATUS status =
        ::RegSetValueExW(key, win::widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wtext.c_str()),
                         static_cast<DWORD>((wtext.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
    return status == ERROR_SUCCESS;
  }

  bool delete_run_value(const std::string& name) override {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return false;
    const LSTATUS status = ::RegDeleteValueW(key, win::widen(name).c_str());
    ::RegCloseKey(key);
    return status == ERROR_SUCCESS;
  }

  std::string executable_path() const override {
    std::wstring buffer(32768, L'\0');
    // Returns the length without the terminator, or 0 on failure, so the resize below then leaves
    // an empty path.
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(n);
    return win::narrow(buffer);
  }
};

}  // namespace

LogonRegistration& system_logon_registration() {
  static WindowsLogonRegistration instance;
  return instance;
}

}  // namespace velkano::platform
