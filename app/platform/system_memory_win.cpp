#include "app/platform/system_memory.h"

#include <windows.h>

namespace velkano::platform {

void* take_system_memory(std::size_t bytes) noexcept {
  if (bytes == 0) return nullptr;
  void* memory = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (memory == nullptr) return nullptr;
  // Committed pages are handed out on first touch; touched here, one write a page.
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  const std::size_t page = info.dwPageSize != 0 ? info.dwPageSize : 4096;
  for (std::size_t at = 0; at < bytes; at += page) static_cast<volatile char*>(memory)[at] = 0;
  return memory;
}

void give_back_system_memory(void* memory, std::size_t /*bytes*/) noexcept {
  if (memory != nullptr) ::VirtualFree(memory, 0, MEM_RELEASE);
}

}  // namespace velkano::platform
