#pragma once

#include <cstddef>
#include <functional>
#include <optional>

// The bytes of heap memory this process holds right now: for tests that check that a stream
// is not collected in memory. Under AddressSanitizer its own count is used, which leaves out
// freed blocks that it keeps in quarantine.
namespace velkano::test_support {

std::size_t live_heap_bytes();

// The most heap bytes held at one moment while `work` ran, beyond what was held when it began
// (every thread's blocks count). No value in a build without AddressSanitizer, whose allocator
// is the only one that reports each block as it is taken.
std::optional<std::size_t> peak_heap_growth(const std::function<void()>& work);

}  // namespace velkano::test_support
