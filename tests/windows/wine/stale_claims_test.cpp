// Whether a process has ended, as the system tells it: a running one, one that ended while its
// handle is still held, and ids that name no process.
#include "app/platform/stale_claims.h"

#include "wine_support.h"

#include <gtest/gtest.h>

namespace velkano::wine_test {
namespace {

using platform::process_has_ended;

TEST(WineStaleClaims, TellsARunningProcessFromOneThatEnded) {
  EXPECT_FALSE(process_has_ended(static_cast<std::int64_t>(::GetCurrentProcessId())));

  // The child waits for the end of its input ("echo"), so it runs until the test lets it go.
  std::wstring command = L"\"" + wide(program_folder()) + L"\\velkano_wine_child.exe\" echo";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, &inheritable, 0));
  ::SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = read_end;
  startup.hStdOutput = ::GetStdHandle(STD_ERROR_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &child));
  ::CloseHandle(read_end);
  ::CloseHandle(child.hThread);
  const auto pid = static_cast<std::int64_t>(child.dwProcessId);
  EXPECT_FALSE(process_has_ended(pid)) << "the child runs";

  ::CloseHandle(write_end);  // the child's input ends, and so does the child
  ASSERT_EQ(::WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
  // The test still holds the child's handle, so the id stands for the process that ended.
  EXPECT_TRUE(process_has_ended(pid));
  ::CloseHandle(child.hProcess);

  EXPECT_FALSE(process_has_ended(0));
  EXPECT_FALSE(process_has_ended(-4));
  EXPECT_FALSE(process_has_ended(std::int64_t{1} << 40)) << "no process id of the system";
}

}  // namespace
}  // namespace velkano::wine_test
