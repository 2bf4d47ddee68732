#include "app/platform/stack_trace.h"

#include "app/platform/win_text.h"

#include <windows.h>

#include <cxxabi.h>
#include <unwind.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace velkano::platform {

namespace {

// GCC's exceptions on 64-bit Windows travel as a system exception of this code, raised by the
// unwinder's _Unwind_RaiseException with the exception's _Unwind_Exception as its one argument;
// the thrown object follows that header, as the C++ runtime lays it out.
constexpr DWORD kGccThrow = 0x20474343;

// The last throws of a thread, each with the stack at its throw. Filled by the exception handler
// below and read when an error is reported on the same thread.
struct ThrowRecord {
  const void* object = nullptr;
  int count = 0;
  void* frames[28] = {};
};
constexpr int kRecords = 4;
thread_local ThrowRecord t_records[kRecords];
thread_local int t_next_record = 0;

std::string module_location(const void* address, bool with_newline) {
  HMODULE module = nullptr;
  std::string out;
  if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(address), &module) &&
      module != nullptr) {
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(module, path, MAX_PATH);
    std::wstring name(path, n < MAX_PATH ? n : 0);
    const std::size_t slash = name.find_last_of(L"\\/");
    out = win::narrow(slash == std::wstring::npos ? name : name.substr(slash + 1));
    char offset[32];
    std::snprintf(offset, sizeof offset, "+0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address) -
                                                  reinterpret_cast<std::uintptr_t>(module)));
    out += offset;
  } else {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
    out = text;
  }
  if (with_newline) out += '\n';
  return out;
}

std::string frames_text(void* const* frames, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "  " + module_location(frames[i], true);
  return out;
}

// The start of the function that holds `code`, by the bounds the system's unwind tables give
// every function; an import stub (jmp through the import table) is followed to its target.
template <typename Function>
DWORD64 function_start(Function* code) {
  DWORD64 address = 0;
  std::memcpy(&address, &code, sizeof address);
  const auto* bytes = reinterpret_cast<const unsigned char*>(address);
  if (bytes[0] == 0xFF && bytes[1] == 0x25) {
    std::int32_t displacement = 0;
    std::memcpy(&displacement, bytes + 2, sizeof displacement);
    std::memcpy(&address, bytes + 6 + displacement, sizeof address);
  }
  DWORD64 image_base = 0;
  const PRUNTIME_FUNCTION function = ::RtlLookupFunctionEntry(address, &image_base, nullptr);
  return function != nullptr ? image_base + function->BeginAddress : address;
}

// The C++ runtime's throw function: the frame that runs in it is the throw's, and the frames after
// it are the throwing code's. Matched by function bounds, the rule holds whatever the optimizer
// made of the code and whatever symbols the executable keeps.
DWORD64 runtime_throw_start() {
  static const DWORD64 start = function_start(&__cxxabiv1::__cxa_throw);
  return start;
}

// The runtime's own helpers (std::__throw_out_of_range and its kind) throw for every caller
// alike: the location is the first frame outside them.
bool in_runtime_helper(DWORD64 start) {
  static const DWORD64 helpers[] = {
      function_start(&std::__throw_out_of_range),      function_start(&std::__throw_out_of_range_fmt),
      function_start(&std::__throw_length_error),      function_start(&std::__throw_logic_error),
      function_start(&std::__throw_invalid_argument),  function_start(&std::__throw_runtime_error),
      function_start(&std::__throw_bad_alloc),         function_start(&std::__throw_bad_array_new_length),
      function_start(&std::__throw_bad_function_call), function_start(&std::__throw_system_error),
      function_start(&std::__throw_bad_cast),
  };
  for (const DWORD64 helper : helpers) {
    if (helper == start) return true;
  }
  return false;
}

// Walks the stack from the context at the raise and keeps the frames after the runtime's throw
// function; false when no frame ran in it (a rethrow, or a system exception raised by other code).
bool frames_after_throw(CONTEXT context, ThrowRecord& record) {
  const DWORD64 throw_start = runtime_throw_start();
  bool past_throw = false;
  record.count = 0;
  for (int depth = 0; depth < 96 && record.count < static_cast<int>(sizeof record.frames / sizeof record.frames[0]);
       ++depth) {
    const DWORD64 pc = context.Rip;
    if (pc == 0) break;
    // A return address may lie just past its function's end (a call that never returns): its
    // function is the one holding the call instruction before it.
    DWORD64 image_base = 0;
    const PRUNTIME_FUNCTION function = ::RtlLookupFunctionEntry(pc - 1, &image_base, nullptr);
    const DWORD64 start = function != nullptr ? image_base + function->BeginAddress : 0;
    if (past_throw && (record.count > 0 || !in_runtime_helper(start))) {
      record.frames[record.count++] = reinterpret_cast<void*>(pc);
    }
    if (function == nullptr) {
      // A leaf function: the return address is on top of its stack.
      context.Rip = *reinterpret_cast<const DWORD64*>(context.Rsp);
      context.Rsp += 8;
      continue;
    }
    if (!past_throw && start == throw_start) past_throw = true;
    void* handler_data = nullptr;
    DWORD64 establisher = 0;
    ::RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, pc - 1, function, &context, &handler_data, &establisher, nullptr);
  }
  return past_throw && record.count > 0;
}

// Every throw of the program passes here first, on the throwing thread, before any handler runs:
// the stack at the throw is kept (a few addresses, no names) so that a report of the error can say
// where it came from. Then the search for a handler goes on as it would have.
LONG CALLBACK on_exception(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* exception = pointers->ExceptionRecord;
  if (exception->ExceptionCode != kGccThrow || exception->NumberParameters < 1 || pointers->ContextRecord == nullptr) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  ThrowRecord candidate;
  if (!frames_after_throw(*pointers->ContextRecord, candidate)) return EXCEPTION_CONTINUE_SEARCH;
  const auto* header = reinterpret_cast<const _Unwind_Exception*>(exception->ExceptionInformation[0]);
  candidate.object = header + 1;
  t_records[t_next_record] = candidate;
  t_next_record = (t_next_record + 1) % kRecords;
  return EXCEPTION_CONTINUE_SEARCH;
}

// Installed once, when the program starts.
const PVOID g_handler = ::AddVectoredExceptionHandler(1, &on_exception);

}  // namespace

std::string capture_stack_trace() {
  try {
    void* frames[64];
    // Skip this function's own frame.
    const USHORT count = ::RtlCaptureStackBackTrace(1, 64, frames, nullptr);
    return frames_text(frames, count);
  } catch (...) {
    return {};
  }
}

std::optional<ThrowSite> throw_site(const void* thrown_object) {
  if (thrown_object == nullptr || g_handler == nullptr) return std::nullopt;
  try {
    // Newest first: an exception's memory is reused by the next one, so an older record may name
    // the same object.
    for (int back = 1; back <= kRecords; ++back) {
      const ThrowRecord& record = t_records[(t_next_record - back + kRecords) % kRecords];
      if (record.object != thrown_object || record.count == 0) continue;
      return ThrowSite{frames_text(record.frames, record.count), module_location(record.frames[0], false)};
    }
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace velkano::platform
