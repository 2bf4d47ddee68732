#pragma once

#include "app/services/background/worker_pool.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

class QThread;

namespace velkano::background {

namespace detail {
class PoolEngine;
struct PoolShared;
}  // namespace detail

// Worker processes of the program's own executable, each started with POOL_WORKER_ARG (a new
// process, no copy of this one). Frames go over each worker's standard input and output; a
// worker runs one item at a time, so at most size() items run at once. The first item starts
// every worker (submit warm_process_item() right after building a pool to warm it at once).
// A worker that dies or breaks its channel fails its item and breaks the pool: every unfinished
// and later item fails too, and the owner builds a new pool.
struct ProcessPoolOptions {
  QString program;        // empty: this executable
  QStringList arguments;  // empty: {POOL_WORKER_ARG}
  int size = 0;           // 0: recommended_process_workers()
};

class ProcessWorkerPool final : public QObject, public WorkerPool {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(ProcessWorkerPool)

 public:
  explicit ProcessWorkerPool(ProcessPoolOptions options = {}, QObject* parent = nullptr);
  // Shuts the pool down.
  ~ProcessWorkerPool() override;

  WorkFuture submit(WorkItem item) override;
  void shutdown() override;
  void retire(std::function<void()> drained) override;
  bool broken() const override;
  int size() const override { return size_; }

  // Process ids of the worker processes running now.
  std::vector<qint64> worker_pids() const;

 private:
  int size_;
  std::shared_ptr<detail::PoolShared> shared_;
  QThread* thread_ = nullptr;
  detail::PoolEngine* engine_ = nullptr;
  PendingFutures pending_;
  bool shut_down_ = false;
  bool retiring_ = false;
  std::function<void()> drained_;

  void complete(quint64 id, WorkOutcome outcome);
};

}  // namespace velkano::background
