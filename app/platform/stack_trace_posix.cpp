#include "app/platform/stack_trace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace velkano::platform {

namespace {

// The last throws of a thread, each with the stack at its throw. Filled by the throw hook below
// and read when an error is reported on the same thread.
struct ThrowRecord {
  const void* object = nullptr;
  // Where the throw hook returns to: inside the function that threw, the first frame of the throw.
  const void* thrower = nullptr;
  int count = 0;
  void* frames[28] = {};
};
constexpr int kRecords = 4;
thread_local ThrowRecord t_records[kRecords];
thread_local int t_next_record = 0;

std::string frames_text(void* const* frames, int count) {
  std::string out;
  char** symbols = ::backtrace_symbols(frames, count);
  if (!symbols) return out;
  for (int i = 0; i < count; ++i) {
    out += "  ";
    out += symbols[i];
    out += '\n';
  }
  std::free(symbols);
  return out;
}

// The language runtime's own helpers (std::__throw_out_of_range and its kind) throw for every
// caller alike: the location is the first frame outside them.
bool in_runtime(const Dl_info& info) {
  return info.dli_fname != nullptr &&
         (std::strstr(info.dli_fname, "libstdc++") != nullptr || std::strstr(info.dli_fname, "libgcc") != nullptr);
}

std::string location_of(void* const* frames, int count) {
  for (int i = 0; i < count; ++i) {
    Dl_info info{};
    if (::dladdr(frames[i], &info) == 0 || info.dli_fname == nullptr) continue;
    if (in_runtime(info) && i + 1 < count) continue;
    const char* slash = std::strrchr(info.dli_fname, '/');
    std::string location = slash ? slash + 1 : info.dli_fname;
    char offset[32];
    std::snprintf(offset, sizeof offset, "+0x%zx",
                  static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(frames[i]) -
                                           reinterpret_cast<std::uintptr_t>(info.dli_fbase)));
    location += offset;
    if (info.dli_sname != nullptr) {
      int status = 0;
      std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status),
                                                       &std::free);
      location += " in ";
      location += status == 0 && name ? name.get() : info.dli_sname;
    }
    return location;
  }
  return {};
}

using CxaThrow = void (*)(void*, void*, void (*)(void*));

// The frames of the throw hook itself (and of whatever wraps the stack walk it calls, as a
// sanitizer does) come first: the throw's own frames begin at the address the hook returns to.
// Found by that address alone, the rule holds whatever the optimizer made of the hook and
// whether or not the executable exports its symbols.
int first_frame_of_throw(const ThrowRecord& record) {
  for (int i = 0; i < record.count; ++i) {
    if (record.frames[i] == record.thrower) return i;
  }
  return 0;
}

CxaThrow runtime_throw() {
  static const CxaThrow real = [] {
    void* symbol = ::dlsym(RTLD_NEXT, "__cxa_throw");
    CxaThrow function = nullptr;
    std::memcpy(&function, &symbol, sizeof function);
    return function;
  }();
  return real;
}

}  // namespace

std::string capture_stack_trace() {
  try {
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    // Skip this function's own frame.
    return count > 1 ? frames_text(frames + 1, count - 1) : std::string();
  } catch (...) {
    return {};
  }
}

std::optional<ThrowSite> throw_site(const void* thrown_object) {
  if (thrown_object == nullptr) return std::nullopt;
  try {
    // Newest first: an exception's memory is reused by the next one, so an older record may name
    // the same object.
    for (int back = 1; back <= kRecords; ++back) {
      const ThrowRecord& record = t_records[(t_next_record - back + kRecords) % kRecords];
      if (record.object != thrown_object || record.count == 0) continue;
      const int first = first_frame_of_throw(record);
      return ThrowSite{frames_text(record.frames + first, record.count - first),
                       location_of(record.frames + first, record.count - first)};
    }
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace velkano::platform

// Every throw of the program passes here first: the stack at the throw is kept (a few addresses,
// no names) so that a report of the error can say where it came from, then the runtime throws as
// it would have. Lives beside capture_stack_trace so that every program that reports errors
// links it.
extern "C" [[noreturn]] void __cxa_throw(void* object, void* type, void (*destructor)(void*)) {
  using namespace velkano::platform;
  ThrowRecord& record = t_records[t_next_record];
  t_next_record = (t_next_record + 1) % kRecords;
  record.object = object;
  record.thrower = __builtin_return_address(0);
  record.count = ::backtrace(record.frames, static_cast<int>(sizeof record.frames / sizeof record.frames[0]));
  if (const CxaThrow real = runtime_throw()) real(object, type, destructor);
  std::abort();
}
