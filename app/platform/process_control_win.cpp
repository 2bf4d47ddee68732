/*
 * Adjusts timer resolution, priorities and power throttling of the running process. The timer and
 * throttling functions are looked up by name at run time, so a system without them yields false or
 * no action instead of a failed program start.
 */
#include "app/platform/process_control.h"

#include <windows.h>

namespace velkano::platform {

namespace {

using TimePeriodFn = UINT(WINAPI*)(UINT);

// GetProcAddress answers a generic function pointer; it is cast through void(*)() to the real type.
template <typename Fn>
Fn system_function(const wchar_t* module, const char* name, bool load) {
  // winmm.dll may not be loaded yet, hence the load flag; kernel32.dll is present in every
  // process, so its handle is enough.
  HMODULE handle = load ? ::LoadLibraryW(module) : ::GetModuleHandleW(module);
  if (!handle) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(::GetProcAddress(handle, name)));
}

// Passed to the system as raw memory together with its size, so the field order and the ULONG
// widths must stay.
struct PowerThrottlingState {
  ULONG Version;
  ULONG ControlMask;
  ULONG StateMask;
};

}  // namespace

bool ProcessControl::interface_tuning_available() { return true; }

bool ProcessControl::begin_timer_resolution() {
  auto fn = system_function<TimePeriodFn>(L"winmm.dll", "timeBeginPeriod", true);
  return fn && fn(1) == 0;
}

void ProcessControl::end_timer_resolution() {
  auto fn = system_function<TimePeriodFn>(L"winmm.dll", "timeEndPeriod", true);
  if (fn) fn(1);
}

bool ProcessControl::raise_process_priority() {
  return ::SetPriorityClass(::GetCurrentProcess(), ABOVE_NORMAL_PRIORITY_CLASS) != 0;
}

bool ProcessControl::raise_current_thread_priority() {
  return ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL) != 0;
}

bool ProcessControl::disable_power_throttling() {
  using SetInfoFn = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);
  auto fn = system_function<SetInfoFn>(L"kernel32.dll", "SetProcessInformation", false);
  if (!fn) return false;
  // A set control bit with a clear state bit turns the throttling off; clearing both would leave
  // the choice to the system.
  PowerThrottlingState state{1, 1, 0};
  constexpr int kProcessPowerThrottling = 4;
  return fn(::GetCurrentProcess(), kProcessPowerThrottling, &state, sizeof(state)) != 0;
}

bool ProcessControl::lower_process_priority() {
  return ::SetPriorityClass(::GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS) != 0;
}

}  // namespace velkano::platform
