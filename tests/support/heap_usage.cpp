/*
 * Reports heap use, with the source chosen at compile time: the sanitizer's counters under
 * AddressSanitizer, the C library's otherwise. Peaks are followed by hooks that feed shared atomic
 * counters while a measurement runs; without the sanitizer the work runs unmeasured.
 */
#include "tests/support/heap_usage.h"

#if defined(__SANITIZE_ADDRESS__)
#include <atomic>
#include <mutex>

// The sanitizer's public interface; g++ ships the library but not this header.
extern "C" {
std::size_t __sanitizer_get_current_allocated_bytes();
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
}
#else
#include <malloc.h>
#endif

namespace velkano::test_support {

std::size_t live_heap_bytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  // Large blocks are mapped separately and are not in uordblks, so both figures are needed.
  return info.uordblks + info.hblkhd;
#endif
}

#if defined(__SANITIZE_ADDRESS__)

namespace {

// The hooks stay installed for the rest of the process (the sanitizer cannot remove them); they
// count only while a measurement runs.
std::atomic<bool> g_counting{false};
// Signed, because freeing blocks taken before the measurement can bring it below zero.
std::atomic<long long> g_held{0};
std::atomic<long long> g_peak{0};

void on_malloc(const volatile void*, std::size_t size) {
  if (!g_counting.load(std::memory_order_relaxed)) return;
  const long long held = g_held.fetch_add(static_cast<long long>(size)) + static_cast<long long>(size);
  long long peak = g_peak.load();
  // A failed exchange reloads `peak`, so the loop ends once this thread's value is stored or a
  // higher one stands.
  while (held > peak && !g_peak.compare_exchange_weak(peak, held)) {
  }
}

void on_free(const volatile void* p) {
  if (!g_counting.load(std::memory_order_relaxed) || !p) return;
  g_held.fetch_sub(static_cast<long long>(__sanitizer_get_allocated_size(p)));
}

}  // namespace

std::optional<std::size_t> peak_heap_growth(const std::function<void()>& work) {
  static std::once_flag installed;
  std::call_once(installed, [] { __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free); });
  // The counters are global, so two measurements at once would mix.
  static std::mutex one_at_a_time;
  std::lock_guard lock(one_at_a_time);
  g_held = 0;
  g_peak = 0;
  g_counting = true;
  try {
    work();
  } catch (...) {
    // Counting must stop before the exception leaves.
    g_counting = false;
    throw;
  }
  g_counting = false;
  return static_cast<std::size_t>(g_peak.load());
}

#else

std::optional<std::size_t> peak_heap_growth(const std::function<void()>& work) {
  work();
  return std::nullopt;
}

#endif

}  // namespace velkano::test_support
