#include "app/platform/system_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace velkano::platform {

void* take_system_memory(std::size_t bytes) noexcept {
  if (bytes == 0) return nullptr;
  void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  // Large pages where the system has them: a buffer of megabytes is then handed out and written
  // with a fraction of the faults and address-translation misses of small pages.
  ::madvise(memory, bytes, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  if (::madvise(memory, bytes, MADV_POPULATE_WRITE) == 0) return memory;
  if (errno != EINVAL) {
    // The system has not the memory: refused now rather than by a fault on a later touch.
    ::munmap(memory, bytes);
    return nullptr;
  }
#endif
  // A system without the populate advice: every page touched once.
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  for (std::size_t at = 0; at < bytes; at += page) static_cast<volatile char*>(memory)[at] = 0;
  return memory;
}

void give_back_system_memory(void* memory, std::size_t bytes) noexcept {
  if (memory != nullptr) ::munmap(memory, bytes);
}

}  // namespace velkano::platform
