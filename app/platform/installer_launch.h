#pragma once

#include <string>

namespace velkano::platform {

// Starting a downloaded installer the way a double click in the file manager would.
class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;

  // Opens the file at `absolute_path` (UTF-8) and returns at once, without waiting for it.
  // False, with the system's description in `error`, when it could not be started.
  virtual bool open_installer(const std::string& absolute_path, std::string& error) = 0;
};

// The implementation for this system: the Windows shell's "open" verb; xdg-open elsewhere.
InstallerLauncher& system_installer_launcher();

}  // namespace velkano::platform
