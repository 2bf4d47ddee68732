// Memory taken from the system for one buffer: zeroed, writable, committed, and released whole.
#include "app/platform/system_memory.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace velkano::wine_test {
namespace {

DWORD state_of(const void* memory) {
  MEMORY_BASIC_INFORMATION info{};
  if (::VirtualQuery(memory, &info, sizeof(info)) == 0) return 0;
  return info.State;
}

TEST(WineSystemMemory, IsTakenZeroedAndWritableAndGivenBackWhole) {
  constexpr std::size_t kBytes = (std::size_t{8} << 20) + 123;  // not a whole number of pages
  auto* bytes = static_cast<unsigned char*>(platform::take_system_memory(kBytes));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(state_of(bytes), static_cast<DWORD>(MEM_COMMIT));
  for (const std::size_t at : {std::size_t{0}, kBytes / 2, kBytes - 1}) {
    EXPECT_EQ(bytes[at], 0) << at;
    bytes[at] = 0x5a;
    EXPECT_EQ(bytes[at], 0x5a) << at;
  }
  platform::give_back_system_memory(bytes, kBytes);
  EXPECT_EQ(state_of(bytes), static_cast<DWORD>(MEM_FREE)) << "the memory stayed with the process";
  EXPECT_EQ(platform::take_system_memory(0), nullptr);
}

}  // namespace
}  // namespace velkano::wine_test
