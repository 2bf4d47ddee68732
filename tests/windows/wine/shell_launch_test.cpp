// The shell's "open" for a downloaded installer and for a web address; the label font's places.
#include "app/platform/installer_launch.h"
#include "app/platform/shell_open.h"
#include "app/platform/system_fonts.h"

#include "wine_support.h"

#include <gtest/gtest.h>

namespace velkano::wine_test {
namespace {

TEST(WineInstallerLaunch, OpensTheInstallerWithoutWaiting) {
  TempFolder folder;
  // The stand-in program serves as the installer: it records that it ran.
  const std::string installer = folder.file("Velkano Setup 0.0.14.exe");
  ASSERT_TRUE(::CopyFileW(wide(program_folder() + "\\stand_in\\schtasks.exe").c_str(), wide(installer).c_str(), FALSE));
  const std::string record = folder.file("ran.bin");
  ::SetEnvironmentVariableW(L"VELKANO_STAND_IN_RECORD", wide(record).c_str());
  std::string error;
  const bool opened = platform::system_installer_launcher().open_installer(installer, error);
  ::SetEnvironmentVariableW(L"VELKANO_STAND_IN_RECORD", nullptr);
  ASSERT_TRUE(opened) << error;
  EXPECT_TRUE(wait_until([&] { return !read_file(record).empty(); })) << "the installer ran";
  // Its process may still hold the file: wait until it is gone before the folder is removed.
  wait_until([&] { return ::DeleteFileW(wide(installer).c_str()) != 0; });
}

TEST(WineInstallerLaunch, AMissingInstallerFailsWithTheSystemsReason) {
  TempFolder folder;
  std::string error;
  EXPECT_FALSE(platform::system_installer_launcher().open_installer(folder.file("missing.exe"), error));
  EXPECT_FALSE(error.empty());
}

TEST(WineShellOpen, AnAddressOfNoKnownSchemeFails) {
  std::string error;
  const bool opened = platform::system_shell_opener().open_url("velkano-no-such-scheme://x", error);
  if (opened) VELKANO_SKIP_UNDER_WINE("ShellExecuteW", "hands an address of an unknown scheme to its browser");
  EXPECT_FALSE(opened);
  EXPECT_FALSE(error.empty());
}

TEST(WineSystemFonts, TheSystemFontsFolderComesFirst) {
  wchar_t windows[MAX_PATH] = {};
  ::GetWindowsDirectoryW(windows, MAX_PATH);
  const auto candidates = platform::label_font_candidates();
  ASSERT_FALSE(candidates.empty());
  EXPECT_EQ(candidates.front(), utf8(windows) + "\\Fonts\\arialbd.ttf");
}

}  // namespace
}  // namespace velkano::wine_test
