/*
 * Lowers the process priority and swallows any exception, which would otherwise terminate this
 * noexcept function.
 */
#include "app/services/performance/background_process.h"

#include "app/platform/process_control.h"

namespace velkano::performance {

void configure_background_process() noexcept {
  try {
    platform::ProcessControl::lower_process_priority();
  } catch (...) {
  }
}

}  // namespace velkano::performance
