// Private files and folders: on Windows the profile's access rules keep them private, so the
// layer creates them and tells folders from links.
#include "app/platform/private_files.h"

#include "wine_support.h"

#include <gtest/gtest.h>

namespace velkano::wine_test {
namespace {

using namespace velkano::platform;

TEST(WinePrivateFiles, CreatesFoldersAndKeepsContents) {
  TempFolder folder;
  // Three folders are missing on the way, the last with a Cyrillic name, so the call must create
  // every parent and read the path as UTF-8.
  const std::string file = folder.path() + "\\Dralvo\\Velkano\\ключ\\secret.key";
  ASSERT_TRUE(prepare_private_file(file));
  EXPECT_EQ(read_file(file), "") << "a missing file is created empty";
  ASSERT_TRUE(write_file(file, "kept"));
  ASSERT_TRUE(prepare_private_file(file));
  EXPECT_EQ(read_file(file), "kept") << "an existing file keeps its contents";

  const std::string nested = folder.path() + "\\a\\b\\c";
  ASSERT_TRUE(prepare_private_folder(nested));
  EXPECT_TRUE(prepare_private_folder(nested)) << "an existing folder is fine";
  EXPECT_FALSE(prepare_private_folder(""));
}

TEST(WinePrivateFiles, OwnFolders) {
  TempFolder folder;
  ASSERT_TRUE(write_file(folder.file("file"), "x"));
  struct Case {
    std::string path;
    bool own;
  };
  const std::vector<Case> cases = {
      {folder.path(), true},
      {folder.file("file"), false},
      {folder.file("missing"), false},
      {"", false},
  };
  // One expectation serves both calls: a plain folder is own and private although TempFolder sets
  // no access rules on it, while a file, a missing path and an empty path are neither.
  for (const auto& c : cases) {
    EXPECT_EQ(is_own_folder(c.path), c.own) << c.path;
    EXPECT_EQ(is_private_folder(c.path), c.own) << c.path;
  }
}

TEST(WinePrivateFiles, ALinkToAFolderIsNotOwn) {
  TempFolder folder;
  ASSERT_TRUE(prepare_private_folder(folder.file("real")));
  // The target is a real folder, so a check that follows links would answer true here.
  const std::wstring link = wide(folder.file("link"));
  // The unprivileged flag lets an account without the link privilege succeed where Windows runs in
  // developer mode.
  if (!::CreateSymbolicLinkW(link.c_str(), wide(folder.file("real")).c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    VELKANO_SKIP_UNDER_WINE("CreateSymbolicLinkW", "makes no folder link here (error " << ::GetLastError() << ")");
    GTEST_SKIP() << "this account may not make links (error " << ::GetLastError() << ")";
  }
  // These are EXPECT rather than ASSERT, so the link is still removed below when a check fails.
  EXPECT_FALSE(is_own_folder(utf8(link)));
  EXPECT_FALSE(is_private_folder(utf8(link)));
  ::RemoveDirectoryW(link.c_str());
}

}  // namespace
}  // namespace velkano::wine_test
