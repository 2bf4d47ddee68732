#pragma once

#include <string>
#include <vector>

// Windows command-line rules as pure functions, compiled on every system so that they are
// tested everywhere; the Windows implementations of this layer build their command lines here.
namespace velkano::platform {

// One argument quoted so that CommandLineToArgvW reads it back unchanged: an argument that is
// empty or holds a blank, a tab or a double quote stands in double quotes, a double quote is
// escaped with a backslash and the backslashes right before a double quote (or before the
// closing quote) are doubled.
std::string quote_windows_argument(const std::string& arg);

// The arguments joined by single blanks, each quoted as above.
std::string join_windows_command_line(const std::vector<std::string>& args);

}  // namespace velkano::platform
