#pragma once

#include "app/services/background/work_future.h"

namespace velkano::stats {

class StatsPageHost;

// Submits a statistics query to the host's worker-process pool. Gives the future, or an invalid
// one when there is no host or pool, the pool is broken, or it refused the submission at once:
// the caller then runs the query on the global thread pool. A refusal does not replace the pool;
// the shell does that when its own next submission fails.
background::WorkFuture submit_to_worker_pool(StatsPageHost* host, background::WorkItem item);

// A query that failed only because RU Zadar held its file at that moment (it wrote during the read
// each time the read was tried, or its write outlasted the time-out). Such an answer is no answer:
// the page keeps what it shows and asks again a little later, up to kTransientRetries times in a
// row, before it shows its failure.
// (A query run on the global thread pool tells the same by db::is_transient_failure.)
bool is_transient_failure(const background::WorkFuture& future);
inline constexpr int kTransientRetryMs = 250;
inline constexpr int kTransientRetries = 8;

}  // namespace velkano::stats
