/*
 * Quotes arguments one by one, holding back each run of backslashes until what follows shows how
 * many to write.
 */
#include "app/platform/windows_command_line.h"

namespace velkano::platform {

std::string quote_windows_argument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // One backslash before a quote becomes 1 * 2 + 1 = 3, then the quote.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string join_windows_command_line(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& arg : args) {
    // An empty argument yields two quotes, so `out` is empty only before the first.
    if (!out.empty()) out += ' ';
    out += quote_windows_argument(arg);
  }
  return out;
}

}  // namespace velkano::platform
