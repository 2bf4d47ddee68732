// The throw site of an error: found in the optimized build as in the debug one, one location per
// place that throws, and kept through the rethrows that carry the error to its report.
#include "app/platform/stack_trace.h"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace velkano::wine_test {
namespace {

// Two places that throw the same error text (kept apart: the optimizer would fold identical twins
// into one place).
[[gnu::noipa]] std::exception_ptr thrown_at_first_place() {
  try {
    throw std::runtime_error("the same text from two places");
  } catch (...) {
    return std::current_exception();
  }
}
[[gnu::noipa]] std::exception_ptr thrown_at_second_place() {
  try {
    throw std::runtime_error("the same text from two places");
  } catch (...) {
    return std::current_exception();
  }
}

// Two places whose error the C++ runtime's own helper throws.
[[gnu::noipa]] std::exception_ptr out_of_range_at_first_place(const std::vector<int>& values) {
  try {
    return values.at(values.size()) ? nullptr : nullptr;
  } catch (...) {
    return std::current_exception();
  }
}
[[gnu::noipa]] std::exception_ptr out_of_range_at_second_place(const std::vector<int>& values) {
  try {
    return values.at(values.size() + 1) ? nullptr : nullptr;
  } catch (...) {
    return std::current_exception();
  }
}

// The location of an error as a report finds it: rethrown from its exception_ptr on this thread.
std::string location_of(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    const auto site = platform::throw_site(dynamic_cast<const void*>(&e));
    return site ? site->location : std::string("(no site)");
  }
  return {};
}

TEST(WineStackTrace, EachPlaceThatThrowsHasItsOwnLocation) {
  const std::string first = location_of(thrown_at_first_place());
  const std::string second = location_of(thrown_at_second_place());
  EXPECT_EQ(first.rfind("velkano_windows_tests.exe+0x", 0), 0u) << first;
  EXPECT_EQ(second.rfind("velkano_windows_tests.exe+0x", 0), 0u) << second;
  EXPECT_NE(first, second);
  EXPECT_EQ(location_of(thrown_at_first_place()), first) << "one place, one location";
}

TEST(WineStackTrace, TheRuntimesThrowHelpersAreNotTheLocation) {
  const std::vector<int> values{1, 2, 3};
  const std::string first = location_of(out_of_range_at_first_place(values));
  const std::string second = location_of(out_of_range_at_second_place(values));
  EXPECT_EQ(first.rfind("velkano_windows_tests.exe+0x", 0), 0u) << first;
  EXPECT_NE(first, second) << "the helper throws for both callers alike";
}

TEST(WineStackTrace, ARethrowKeepsTheSiteOfTheThrow) {
  const std::string original = location_of(thrown_at_first_place());
  std::exception_ptr carried;
  try {
    try {
      std::rethrow_exception(thrown_at_first_place());
    } catch (...) {
      throw;
    }
  } catch (...) {
    carried = std::current_exception();
  }
  EXPECT_EQ(location_of(carried), original);
}

TEST(WineStackTrace, TheStackOfTheCallerIsTold) {
  const std::string trace = platform::capture_stack_trace();
  EXPECT_NE(trace.find("velkano_windows_tests.exe+0x"), std::string::npos) << trace;
}

}  // namespace
}  // namespace velkano::wine_test
