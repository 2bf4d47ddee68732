#include "app/platform/stack_trace.h"

#include <execinfo.h>

#include <cstdlib>

namespace velkano::platform {

std::string capture_stack_trace() {
  try {
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    char** symbols = ::backtrace_symbols(frames, count);
    if (!symbols) return {};
    std::string out;
    // Skip this function's own frame.
    for (int i = 1; i < count; ++i) {
      out += "  ";
      out += symbols[i];
      out += '\n';
    }
    std::free(symbols);
    return out;
  } catch (...) {
    return {};
  }
}

}  // namespace velkano::platform
