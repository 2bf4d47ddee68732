#pragma once

#include <string>

namespace velkano::platform {

// The calling thread's stack as text, one frame per line, innermost first; empty where the
// system gives none. Never throws.
std::string capture_stack_trace();

}  // namespace velkano::platform
