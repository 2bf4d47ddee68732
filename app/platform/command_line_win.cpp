#include "app/platform/command_line.h"

#include "app/platform/win_text.h"

#include <shellapi.h>
#include <windows.h>

namespace velkano::platform {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wide != nullptr) {
    for (int i = 0; i < count; ++i) arguments.push_back(win::narrow(wide[i]));
    ::LocalFree(wide);
  }
  // The C runtime and CommandLineToArgvW split alike; should they ever disagree on the count,
  // the narrow arguments are the ones the caller counted.
  if (wide == nullptr || count != argc) {
    arguments.clear();
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
  }
  return arguments;
}

}  // namespace velkano::platform
