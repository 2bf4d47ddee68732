#include "tests/support/heap_usage.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's public interface; g++ ships the library but not this header.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace velkano::test_support {

std::size_t live_heap_bytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

}  // namespace velkano::test_support
