#pragma once

#include <string>
#include <vector>

namespace velkano::platform {

// The process's command-line arguments in UTF-8, the program's path first. On Windows the
// narrow argv holds the arguments in the ANSI code page, which loses every letter outside it (a
// profile folder in Cyrillic or CJK letters); they are read from the wide command line instead.
// Elsewhere argv is already UTF-8 and is returned as it is.
std::vector<std::string> command_line_arguments(int argc, char** argv);

}  // namespace velkano::platform
