// Every test of the kit starts in the dark theme, whatever the test before it left: widgets read
// the theme when they are built, and a fixture builds its member widgets before its SetUp runs.
#include "app/config/config.h"

#include <gtest/gtest.h>

namespace {

class DarkThemeAtEachStart final : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { velkano::config::set_current_theme(QStringLiteral("dark")); }
};

[[maybe_unused]] const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new DarkThemeAtEachStart);
  return true;
}();

}  // namespace
