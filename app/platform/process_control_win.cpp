#include "app/platform/process_control.h"

#include <windows.h>

namespace velkano::platform {

namespace {

using TimePeriodFn = UINT(WINAPI*)(UINT);

FARPROC winmm_function(const char* name) {
  static HMODULE winmm = ::LoadLibraryW(L"winmm.dll");
  return winmm ? ::GetProcAddress(winmm, name) : nullptr;
}

struct PowerThrottlingState {
  ULONG Version;
  ULONG ControlMask;
  ULONG StateMask;
};

}  // namespace

bool ProcessControl::interface_tuning_available() { return true; }

bool ProcessControl::begin_timer_resolution() {
  auto fn = reinterpret_cast<TimePeriodFn>(winmm_function("timeBeginPeriod"));
  return fn && fn(1) == 0;
}

void ProcessControl::end_timer_resolution() {
  auto fn = reinterpret_cast<TimePeriodFn>(winmm_function("timeEndPeriod"));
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
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  auto fn = kernel ? reinterpret_cast<SetInfoFn>(::GetProcAddress(kernel, "SetProcessInformation")) : nullptr;
  if (!fn) return false;
  PowerThrottlingState state{1, 1, 0};
  constexpr int kProcessPowerThrottling = 4;
  return fn(::GetCurrentProcess(), kProcessPowerThrottling, &state, sizeof(state)) != 0;
}

bool ProcessControl::lower_process_priority() {
  return ::SetPriorityClass(::GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS) != 0;
}

}  // namespace velkano::platform
