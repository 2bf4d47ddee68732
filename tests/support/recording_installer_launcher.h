#pragma once

#include "app/platform/installer_launch.h"

#include <string>
#include <vector>

namespace velkano::test_support {

// Records every installer the code under test asks to start, and starts nothing.
class RecordingInstallerLauncher final : public platform::InstallerLauncher {
 public:
  bool open_installer(const std::string& absolute_path, std::string& error) override {
    opened.push_back(absolute_path);
    if (!fail_with.empty()) error = fail_with;
    return fail_with.empty();
  }

  std::vector<std::string> opened;
  std::string fail_with;  // non-empty: every start fails with this description
};

}  // namespace velkano::test_support
