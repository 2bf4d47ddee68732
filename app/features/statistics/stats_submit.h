#pragma once

#include "app/services/background/work_future.h"

#include <QObject>

#include <functional>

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

// The transient answers of one load in a row. Thread rule: interface thread only.
class TransientRetry {
 public:
  void reset() {
    used_ = 0;
    waiting_ = false;
    ++asks_;
  }
  // For a transient answer while fewer than kTransientRetries came in a row: runs `ask`
  // on `context` kTransientRetryMs later and gives true (the answer is no answer). Otherwise the
  // count starts again and false is given. `context` owns this object.
  bool ask_again(bool transient, QObject* context, std::function<void()> ask);
  // From a transient answer until the load is asked again: the load goes on, though nothing of
  // it is in flight, and what the page shows is still the earlier read.
  bool waiting() const { return waiting_; }

 private:
  int used_ = 0;
  bool waiting_ = false;
  int asks_ = 0;  // tells the ask of a later load from an earlier one's
};

}  // namespace velkano::stats
