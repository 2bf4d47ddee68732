/*
 * Lowers the niceness of the calling process on POSIX systems; the other tuning calls do nothing
 * or answer false.
 */
#include "app/platform/process_control.h"

#include <sys/resource.h>

#include <cerrno>

namespace velkano::platform {

namespace {
constexpr int kBackgroundNicenessStep = 5;
constexpr int kMaxNiceness = 19;
}  // namespace

bool ProcessControl::begin_timer_resolution() { return false; }
void ProcessControl::end_timer_resolution() {}
bool ProcessControl::raise_process_priority() { return false; }
bool ProcessControl::raise_current_thread_priority() { return false; }
bool ProcessControl::disable_power_throttling() { return false; }
bool ProcessControl::interface_tuning_available() { return false; }

bool ProcessControl::lower_process_priority() {
  // -1 is also a valid niceness, so only errno, cleared beforehand, tells it from a failure.
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, 0);
  if (current == -1 && errno != 0) return false;
  const int lowered = current + kBackgroundNicenessStep;
  // Niceness 10 becomes 15, while 17 would give 22 and is capped at 19.
  return ::setpriority(PRIO_PROCESS, 0, lowered > kMaxNiceness ? kMaxNiceness : lowered) == 0;
}

}  // namespace velkano::platform
