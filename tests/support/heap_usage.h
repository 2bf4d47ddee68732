#pragma once

#include <cstddef>

// The bytes of heap memory this process holds right now: for tests that check that a stream
// is not collected in memory. Under AddressSanitizer its own count is used, which leaves out
// freed blocks that it keeps in quarantine.
namespace velkano::test_support {

std::size_t live_heap_bytes();

}  // namespace velkano::test_support
