#pragma once

#include "app/services/background/work_future.h"

#include <functional>

// The pool that runs work items away from the interface thread: worker processes of the
// program's own executable (ProcessWorkerPool), or threads of this process for unit tests
// (InProcessWorkerPool), behind the same interface.
//
// Thread rule: a pool is built, used and destroyed on one thread, its owner (the interface
// thread); every future it gives is completed there, through the owner's event loop.
namespace velkano::background {

class WorkerPool {
 public:
  virtual ~WorkerPool() = default;

  // Queues the item; at most size() items run at once. On a broken or shut-down pool the
  // future returned has failed already.
  virtual WorkFuture submit(WorkItem item) = 0;

  // Stops the pool without waiting for its items: every unfinished future fails with
  // PoolShutDown. Repeated calls do nothing.
  virtual void shutdown() = 0;

  // Stops the pool for its replacement: it takes no more work and cancels its queued items, while
  // the items already running finish and complete their futures as usual; then its workers end.
  // `drained` runs once, on the owner's thread, when no item of the pool is left; the owner
  // keeps the pool until then (destroying it earlier shuts it down, and `drained` never runs).
  virtual void retire(std::function<void()> drained) = 0;

  // True once a worker died or broke its channel; the owner then replaces the pool whole.
  virtual bool broken() const = 0;

  virtual int size() const = 0;
};

}  // namespace velkano::background
