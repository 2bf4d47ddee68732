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
// the page keeps what it shows and asks again kTransientRetryMs later, for as long as the answers
// stay transient, so that it loads by itself once a read fits. The first kTransientRetries asks in
// a row run under the section's veil; then the page lets the veil go, tells that RU Zadar is
// writing (writing_text()) and goes on asking at the same pace.
// (A query run on the global thread pool tells the same by db::is_transient_failure.)
bool is_transient_failure(const background::WorkFuture& future);
inline constexpr int kTransientRetryMs = 250;
inline constexpr int kTransientRetries = 8;

// What a page shows while it asks again by itself: RU Zadar is writing, the section loads by
// itself.
QString writing_text();

// The transient answers of one load in a row. Thread rule: interface thread only.
class TransientRetry {
 public:
  void reset() {
    used_ = 0;
    waiting_ = false;
    ++asks_;
  }
  // For a transient answer: runs `ask` on `context` kTransientRetryMs later and gives true (the
  // answer is no answer). For any other answer the count starts again and false is given.
  // `context` owns this object.
  bool ask_again(bool transient, QObject* context, std::function<void()> ask);
  // True right after the transient answer that follows kTransientRetries asks in a row: the page
  // tells now that RU Zadar is writing and ends its part in the veil.
  bool tell_writing() const { return used_ == kTransientRetries + 1; }
  // From then on until an answer that is not transient, or a reset: the page asks again by itself
  // while it shows writing_text().
  bool writing() const { return used_ > kTransientRetries; }
  // From a transient answer until the load is asked again: the load goes on, though nothing of
  // it is in flight, and what the page shows is still the earlier read.
  bool waiting() const { return waiting_; }

 private:
  int used_ = 0;
  bool waiting_ = false;
  int asks_ = 0;  // tells the ask of a later load from an earlier one's
};

}  // namespace velkano::stats
