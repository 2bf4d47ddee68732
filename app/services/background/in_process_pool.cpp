#include "app/services/background/in_process_pool.h"

#include "app/services/background/work_registry.h"
#include "app/services/crash_handler.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <utility>

namespace velkano::background {

InProcessWorkerPool::InProcessWorkerPool(int size, QObject* parent)
    : QObject(parent), size_(size > 0 ? size : 1), threads_(new QThreadPool(this)) {
  threads_->setMaxThreadCount(size_);
}

InProcessWorkerPool::~InProcessWorkerPool() { shutdown(); }

WorkFuture InProcessWorkerPool::submit(WorkItem item) {
  if (shut_down_ || retiring_)
    return failed_future(WorkErrorKind::PoolShutDown, pool_error_message(WorkErrorKind::PoolShutDown));
  auto [id, future, promise] = pending_.add();
  // The pool waits for its threads before it is destroyed, so `this` outlives every task.
  threads_->start([this, id = id, promise = std::move(promise), item = std::move(item)] {
    crash::run_guarded([&] {
      // A cancelled item is not run; its report only lets the pool forget it.
      auto outcome = std::make_shared<WorkOutcome>(
          promise.try_start()
              ? run_work_item_here(item.name, item.args)
              : WorkOutcome::failure(WorkErrorKind::Cancelled, pool_error_message(WorkErrorKind::Cancelled)));
      QMetaObject::invokeMethod(
          this, [this, id, outcome] { complete(id, std::move(*outcome)); }, Qt::QueuedConnection);
    });
  });
  return future;
}

void InProcessWorkerPool::complete(quint64 id, WorkOutcome outcome) {
  pending_.complete(id, std::move(outcome));
  if (retiring_ && !shut_down_ && pending_.empty() && drained_) std::exchange(drained_, {})();
}

void InProcessWorkerPool::retire(std::function<void()> drained) {
  if (shut_down_ || retiring_) return;
  retiring_ = true;
  drained_ = std::move(drained);
  // A cancelled item still passes its thread, which reports it; the last report drains the pool.
  pending_.cancel_unstarted();
  if (pending_.empty() && drained_) std::exchange(drained_, {})();
}

void InProcessWorkerPool::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  drained_ = {};
  threads_->clear();
  threads_->waitForDone();
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  pending_.fail_all(WorkErrorKind::PoolShutDown);
}

}  // namespace velkano::background
