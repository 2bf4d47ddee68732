// Timer resolution, priorities and power throttling answer as the system took them.
#include "app/platform/process_control.h"

#include "wine_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace velkano::wine_test {
namespace {

using platform::ProcessControl;

// Puts the process and the thread back to normal whatever a test left.
class WineProcessControl : public ::testing::Test {
 protected:
  void TearDown() override {
    ::SetPriorityClass(::GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  }
};

TEST_F(WineProcessControl, TheInterfaceTuningApplies) { EXPECT_TRUE(ProcessControl::interface_tuning_available()); }

TEST_F(WineProcessControl, TimerResolution) {
  ASSERT_TRUE(ProcessControl::begin_timer_resolution()) << "timeBeginPeriod(1) answers success";
  ProcessControl::end_timer_resolution();
  // Balanced calls: a second begin succeeds again.
  EXPECT_TRUE(ProcessControl::begin_timer_resolution());
  ProcessControl::end_timer_resolution();
}

TEST_F(WineProcessControl, PrioritiesTakeEffect) {
  ASSERT_TRUE(ProcessControl::raise_process_priority());
  EXPECT_EQ(::GetPriorityClass(::GetCurrentProcess()), static_cast<DWORD>(ABOVE_NORMAL_PRIORITY_CLASS));
  ASSERT_TRUE(ProcessControl::lower_process_priority());
  EXPECT_EQ(::GetPriorityClass(::GetCurrentProcess()), static_cast<DWORD>(BELOW_NORMAL_PRIORITY_CLASS));

  // Only the calling thread is raised.
  std::thread other([] {
    ASSERT_TRUE(ProcessControl::raise_current_thread_priority());
    EXPECT_EQ(::GetThreadPriority(::GetCurrentThread()), THREAD_PRIORITY_ABOVE_NORMAL);
  });
  other.join();
  EXPECT_EQ(::GetThreadPriority(::GetCurrentThread()), THREAD_PRIORITY_NORMAL);
}

TEST_F(WineProcessControl, PowerThrottlingOff) {
  const bool switched_off = ProcessControl::disable_power_throttling();
  if (!switched_off) {
    VELKANO_SKIP_UNDER_WINE("SetProcessInformation(ProcessPowerThrottling)",
                            "refuses the information class (error " << ::GetLastError() << ")");
  }
  EXPECT_TRUE(switched_off) << "SetProcessInformation is in every Windows the program runs on";
}

}  // namespace
}  // namespace velkano::wine_test
