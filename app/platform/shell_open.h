#pragma once

#include <string>

namespace velkano::platform {

// Opening a web address in the user's default browser.
class ShellOpener {
 public:
  virtual ~ShellOpener() = default;

  // Opens `url` (UTF-8, an absolute address the caller has checked) and returns at once,
  // without waiting for the browser. False, with the system's description in `error`, when it
  // could not be handed over.
  virtual bool open_url(const std::string& url, std::string& error) = 0;
};

// The implementation for this system: the Windows shell's "open" verb; the desktop's URL
// handler elsewhere.
ShellOpener& system_shell_opener();

}  // namespace velkano::platform
