#pragma once

#include "app/services/background/work_future.h"

namespace velkano::stats {

class StatsPageHost;

// Submits a statistics query to the host's worker-process pool. Gives the future, or an invalid
// one when there is no host or pool, the pool is broken, or it refused the submission at once:
// the caller then runs the query on the global thread pool. A refusal does not replace the pool;
// the shell does that when its own next submission fails.
background::WorkFuture submit_to_worker_pool(StatsPageHost* host, background::WorkItem item);

}  // namespace velkano::stats
