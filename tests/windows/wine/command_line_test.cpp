// The command line of a started process as the print worker reads it: its job path in a
// profile folder whose name holds letters outside every ANSI code page.
#include "app/platform/command_line.h"

#include "wine_support.h"

#include <gtest/gtest.h>

namespace velkano::wine_test {
namespace {

TEST(WineCommandLine, AJobPathInCyrillicAndCjkLettersArrivesWhole) {
  TempFolder folder;
  const std::string job_folder = folder.file("vlk_print_Пользователь_用户");
  ASSERT_TRUE(::CreateDirectoryW(wide(job_folder).c_str(), nullptr));
  const std::string job = job_folder + "\\job.json";
  const std::wstring command =
      L"\"" + wide(program_folder()) + L"\\velkano_wine_child.exe\" write-job \"" + wide(job) + L"\"";
  ChildProcess child(command);
  ASSERT_TRUE(child.started());
  child.close_input();
  EXPECT_EQ(child.wait_for_exit(), 0) << "the child found the folder by the path it was given";
  EXPECT_EQ(read_file(job), job);
}

}  // namespace
}  // namespace velkano::wine_test
