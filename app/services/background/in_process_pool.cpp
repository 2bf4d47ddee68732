#include "app/services/background/in_process_pool.h"

#include "app/services/background/work_registry.h"
#include "app/services/crash_handler.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace velkano::background {

InProcessWorkerPool::InProcessWorkerPool(int size, QObject* parent)
    : QObject(parent), size_(size > 0 ? size : 1), threads_(new QThreadPool(this)) {
  threads_->setMaxThreadCount(size_);
}

InProcessWorkerPool::~InProcessWorkerPool() { shutdown(); }

WorkFuture InProcessWorkerPool::submit(WorkItem item) {
  if (shut_down_) return failed_future(WorkErrorKind::PoolShutDown, pool_error_message(WorkErrorKind::PoolShutDown));
  const quint64 id = next_id_++;
  WorkPromise promise;
  WorkFuture future = promise.future();
  pending_.emplace(id, std::move(promise));
  // The pool waits for its threads before it is destroyed, so `this` outlives every task.
  threads_->start([this, id, item = std::move(item)] {
    crash::run_guarded([&] {
      auto outcome = std::make_shared<WorkOutcome>(run_work_item_here(item.name, item.args));
      QMetaObject::invokeMethod(
          this, [this, id, outcome] { complete(id, std::move(*outcome)); }, Qt::QueuedConnection);
    });
  });
  return future;
}

void InProcessWorkerPool::complete(quint64 id, WorkOutcome outcome) {
  const auto it = pending_.find(id);
  if (it == pending_.end()) return;
  const WorkPromise promise = it->second;
  pending_.erase(it);
  promise.complete(std::move(outcome));
}

void InProcessWorkerPool::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  threads_->clear();
  threads_->waitForDone();
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, promise] : pending) {
    promise.complete(WorkOutcome::failure(WorkErrorKind::PoolShutDown, pool_error_message(WorkErrorKind::PoolShutDown)));
  }
}

}  // namespace velkano::background
