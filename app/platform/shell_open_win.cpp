/*
 * Hands a web address to the Windows shell, converting it to UTF-16 first and turning a failure
 * into the system's text.
 */
#include "app/platform/shell_open.h"

#include "app/platform/win_text.h"

#include <shellapi.h>

namespace velkano::platform {

namespace {

class WindowsShellOpener final : public ShellOpener {
 public:
  bool open_url(const std::string& url, std::string& error) override {
    const std::wstring address = win::widen(url);
    const auto result =
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW answers a value above 32 for success; lower values are error codes, not real
    // handles.
    if (result > 32) return true;
    error = win::system_error_text(static_cast<DWORD>(result));
    return false;
  }
};

}  // namespace

ShellOpener& system_shell_opener() {
  static WindowsShellOpener instance;
  return instance;
}

}  // namespace velkano::platform
