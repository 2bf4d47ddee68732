/*
 * Tunes the process for steady frames in two stages, one before the application object exists and
 * one after, and turns the logical processor count into pool sizes. The early stage runs a table
 * of platform calls, so the order of steps stays separate from what they do. The sizing functions
 * without an argument ask for the processor count on each call, and a pinned count, shared behind
 * one mutex, takes the place of the real one. Exceptions in either stage are dropped, so tuning
 * cannot stop the start of the program.
 */
#include "app/services/frame_pacing.h"

#include "app/platform/process_control.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <cstdlib>
#include <mutex>

namespace velkano::frame_pacing {

namespace {

// A function-local static is built on first use, so a caller that runs during static
// initialization still finds a constructed mutex.
std::mutex& count_lock() {
  static std::mutex lock;
  return lock;
}

// The outer optional says whether a count is pinned, the inner one is the answer. A pinned
// "unknown" therefore differs from no pin at all. Touch it only while holding count_lock().
std::optional<std::optional<int>>& pinned_count() {
  static std::optional<std::optional<int>> pinned;
  return pinned;
}

int known_or_two(std::optional<int> processors) { return processors && *processors > 0 ? *processors : 2; }

}  // namespace

ProcessTuning system_process_tuning() {
  ProcessTuning tuning;
  tuning.available = platform::ProcessControl::interface_tuning_available();
  tuning.begin_timer_resolution = &platform::ProcessControl::begin_timer_resolution;
  tuning.register_timer_resolution_end = [] { std::atexit(&platform::ProcessControl::end_timer_resolution); };
  tuning.raise_process_priority = &platform::ProcessControl::raise_process_priority;
  tuning.raise_thread_priority = &platform::ProcessControl::raise_current_thread_priority;
  tuning.disable_power_throttling = &platform::ProcessControl::disable_power_throttling;
  return tuning;
}

void configure_pre_qt_60fps(const ProcessTuning& tuning) {
  try {
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, true);
    QCoreApplication::setAttribute(Qt::AA_CompressTabletEvents, true);
    if (!tuning.available) return;
    // The end call is registered only when the begin call succeeded, which keeps the two paired.
    // Each function is tested first because calling an empty std::function throws, and the catch
    // would then skip the remaining steps.
    if (tuning.begin_timer_resolution && tuning.begin_timer_resolution() && tuning.register_timer_resolution_end) {
      tuning.register_timer_resolution_end();
    }
    if (tuning.raise_process_priority) tuning.raise_process_priority();
    if (tuning.raise_thread_priority) tuning.raise_thread_priority();
    if (tuning.disable_power_throttling) tuning.disable_power_throttling();
  } catch (...) {
  }
}

void configure_pre_qt_60fps() { configure_pre_qt_60fps(system_process_tuning()); }

void configure_qt_60fps(QCoreApplication* app) {
  try {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(recommended_qt_workers());
    pool->setExpiryTimeout(-1);
    // The priority is changed only from the application's own thread; with a null app or on
    // another thread it stays as it was.
    if (app && QThread::currentThread() == app->thread()) {
      QThread::currentThread()->setPriority(QThread::HighPriority);
    }
  } catch (...) {
  }
}

std::optional<int> logical_processor_count() {
  {
    std::lock_guard lock(count_lock());
    if (pinned_count()) return *pinned_count();
  }
  const int n = QThread::idealThreadCount();
  if (n <= 0) return std::nullopt;
  return n;
}

void set_logical_processor_count_for_testing(std::optional<std::optional<int>> count) {
  std::lock_guard lock(count_lock());
  pinned_count() = count;
}

// Counts of 4, 8 and 9 give 3, 4 and 6 threads; an unknown count is read as 2 and gives 3.
int recommended_qt_workers(std::optional<int> processors) {
  const int n = known_or_two(processors);
  return n <= 4 ? 3 : n <= 8 ? 4 : 6;
}

int recommended_image_workers(std::optional<int> processors) {
  const int n = known_or_two(processors);
  return n <= 4 ? 2 : n <= 8 ? 3 : 4;
}

int recommended_process_workers(std::optional<int> processors) { return known_or_two(processors) <= 4 ? 1 : 2; }

int recommended_qt_workers() { return recommended_qt_workers(logical_processor_count()); }
int recommended_image_workers() { return recommended_image_workers(logical_processor_count()); }
int recommended_process_workers() { return recommended_process_workers(logical_processor_count()); }

}  // namespace velkano::frame_pacing
