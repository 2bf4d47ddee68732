#pragma once

#include "app/platform/shell_open.h"

#include <string>
#include <vector>

namespace velkano::test_support {

// Records every address the code under test asks to open, and opens nothing.
class RecordingShellOpener final : public platform::ShellOpener {
 public:
  bool open_url(const std::string& url, std::string& error) override {
    opened.push_back(url);
    if (!fail_with.empty()) error = fail_with;
    return fail_with.empty();
  }

  std::vector<std::string> opened;
  std::string fail_with;  // non-empty: every opening fails with this description
};

}  // namespace velkano::test_support
