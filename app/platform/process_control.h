#pragma once

namespace velkano::platform {

// Process tuning that the system offers outside Qt. Every call swallows its failures and reports
// only whether it took effect. On Windows these are the multimedia timer, the priority classes
// and power throttling; elsewhere only the background priority exists (as niceness) and the rest
// answer false.
struct ProcessControl {
  // timeBeginPeriod(1); true when the system answered success.
  static bool begin_timer_resolution();
  // timeEndPeriod(1), the counterpart of a successful begin_timer_resolution().
  static void end_timer_resolution();
  static bool raise_process_priority();         // ABOVE_NORMAL_PRIORITY_CLASS
  static bool raise_current_thread_priority();  // THREAD_PRIORITY_ABOVE_NORMAL
  static bool disable_power_throttling();       // ProcessPowerThrottling, execution speed
  static bool lower_process_priority();         // BELOW_NORMAL_PRIORITY_CLASS / niceness +5
  // Whether the per-process interface tuning above applies on this system at all.
  static bool interface_tuning_available();
};

}  // namespace velkano::platform
