#pragma once

#include "app/services/background/worker_pool.h"

#include <QObject>

class QThreadPool;

namespace velkano::background {

// The pool for unit tests: the same work functions, run on threads of this process, with every
// result passed through the same plain-value encoding and decoding as a worker's. It never
// breaks. The destructor waits for the items that are running.
class InProcessWorkerPool final : public QObject, public WorkerPool {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(InProcessWorkerPool)

 public:
  explicit InProcessWorkerPool(int size = 1, QObject* parent = nullptr);
  ~InProcessWorkerPool() override;

  WorkFuture submit(WorkItem item) override;
  void shutdown() override;
  void retire(std::function<void()> drained) override;
  bool broken() const override { return false; }
  int size() const override { return size_; }

 private:
  int size_;
  QThreadPool* threads_;
  PendingFutures pending_;
  bool shut_down_ = false;
  bool retiring_ = false;
  std::function<void()> drained_;

  void complete(quint64 id, WorkOutcome outcome);
};

}  // namespace velkano::background
