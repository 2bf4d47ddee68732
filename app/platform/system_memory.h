#pragma once

#include <cstddef>

// Memory for one large buffer of a single use, taken straight from the system and given back to
// it whole when freed: the allocator would keep a freed block of tens of megabytes for the
// process, so a buffer that lives for one read would stay in the process after it.
namespace velkano::platform {

// `bytes` of zeroed, writable memory, every page of it already handed out (the system does that
// in one go, far faster than one fault per page on first touch); nullptr when the system refuses.
// Never throws.
void* take_system_memory(std::size_t bytes) noexcept;

// Gives back memory of take_system_memory, with the size it was taken with. Never throws.
void give_back_system_memory(void* memory, std::size_t bytes) noexcept;

}  // namespace velkano::platform
