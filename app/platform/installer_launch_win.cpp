#include "app/platform/installer_launch.h"

#include "app/platform/win_text.h"

#include <shellapi.h>

namespace velkano::platform {

namespace {

class ShellInstallerLauncher final : public InstallerLauncher {
 public:
  bool open_installer(const std::string& absolute_path, std::string& error) override {
    const std::wstring path = win::widen(absolute_path);
    const auto result =
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result > 32) return true;
    error = win::system_error_text(static_cast<DWORD>(result));
    return false;
  }
};

}  // namespace

InstallerLauncher& system_installer_launcher() {
  static ShellInstallerLauncher instance;
  return instance;
}

}  // namespace velkano::platform
