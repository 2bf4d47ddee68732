#pragma once

#include "app/services/frame_pacing.h"

// Settings of the worker-process pool that the shell uses when it builds one.
namespace velkano::performance {

// The start-up of every worker process, before its first work item: the process yields the
// processor to the interface (below-normal priority class on Windows, niceness raised by 5
// elsewhere). Every failure is ignored; the worker then runs at normal priority.
void configure_background_process() noexcept;

// Worker processes of the pool: 1 with up to 4 logical processors, else 2.
using frame_pacing::recommended_process_workers;

}  // namespace velkano::performance
