#pragma once

#include <functional>
#include <optional>

class QCoreApplication;

// Tuning for smooth 16 ms frames and the sizes of the interface process's thread pools. Every
// step swallows its own failures.
namespace velkano::frame_pacing {

// The per-process tuning calls, a seam so tests can watch the order of the Windows steps.
struct ProcessTuning {
  std::function<bool()> begin_timer_resolution;
  std::function<void()> register_timer_resolution_end;  // arranges end_timer_resolution at exit
  std::function<bool()> raise_process_priority;
  std::function<bool()> raise_thread_priority;
  std::function<bool()> disable_power_throttling;
  bool available = false;  // false everywhere but Windows
};
ProcessTuning system_process_tuning();

// Before the application object exists: input-event compression on, then (on Windows) the 1 ms
// timer resolution, above-normal process and thread priority and no power throttling.
void configure_pre_qt_60fps();
void configure_pre_qt_60fps(const ProcessTuning& tuning);

// After the application object exists: the global thread pool gets recommended_qt_workers()
// threads that never expire, the interface thread high priority.
void configure_qt_60fps(QCoreApplication* app);

// The number of logical processors, or no value when it cannot be found. Tests pin it.
std::optional<int> logical_processor_count();
void set_logical_processor_count_for_testing(std::optional<std::optional<int>> count);

// Pool sizes for a processor count (no value: unknown, read as 2).
int recommended_qt_workers(std::optional<int> processors);
int recommended_image_workers(std::optional<int> processors);
int recommended_process_workers(std::optional<int> processors);
int recommended_qt_workers();
int recommended_image_workers();
int recommended_process_workers();

}  // namespace velkano::frame_pacing
