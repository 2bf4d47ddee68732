#pragma once

#include <optional>
#include <string>

namespace velkano::platform {

// The calling thread's stack as text, one frame per line, innermost first; empty where the
// system gives none. Never throws.
std::string capture_stack_trace();

// Where an exception was thrown: the stack at its throw (as capture_stack_trace writes it) and
// the innermost location on it outside the language runtime's own throw helpers (the module and
// the code's offset in it, with the function's name when the module names it).
struct ThrowSite {
  std::string trace;
  std::string location;
};

// The throw site of the exception object at `thrown_object` (its most derived object), when it
// was thrown on the calling thread among its last few throws; no value elsewhere or where the
// system keeps no such record. Never throws.
std::optional<ThrowSite> throw_site(const void* thrown_object);

}  // namespace velkano::platform
