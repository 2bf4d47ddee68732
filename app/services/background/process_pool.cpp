/*
 * The owner's side of the process pool. submit() records a future, encodes the item and posts it
 * to a PoolEngine on its own I/O thread; the engine posts outcomes back, and complete() settles
 * the future. Pending futures and the retire state are thus touched on the owner's thread, while
 * the broken flag and process ids are shared through PoolShared. shutdown() stops the engine,
 * joins the thread and fails whatever is left.
 */
#include "app/services/background/process_pool.h"

#include "app/services/background/process_pool_engine.h"
#include "app/services/background/worker_loop.h"
#include "app/services/frame_pacing.h"

#include <QCoreApplication>
#include <QThread>

#include <utility>

namespace velkano::background {

namespace {

QString this_executable() {
  const QString path = QCoreApplication::applicationFilePath();
  return path.isEmpty() ? QStringLiteral("/proc/self/exe") : path;
}

}  // namespace

ProcessWorkerPool::ProcessWorkerPool(ProcessPoolOptions options, QObject* parent)
    : QObject(parent),
      size_(options.size > 0 ? options.size : frame_pacing::recommended_process_workers()),
      shared_(std::make_shared<detail::PoolShared>()) {
  QString program = options.program.isEmpty() ? this_executable() : options.program;
  QStringList arguments =
      options.arguments.isEmpty() ? QStringList{QString::fromLatin1(POOL_WORKER_ARG)} : options.arguments;
  // The engine posts completions to this object; the pool outlives its I/O thread (the
  // destructor joins it), so the pointer is valid whenever the engine uses it.
  auto completion = [this](quint64 id, WorkOutcome outcome) {
    auto shared_outcome = std::make_shared<WorkOutcome>(std::move(outcome));
    // Queued, so complete() runs on this object's thread and pending_ needs no lock here.
    QMetaObject::invokeMethod(
        this, [this, id, shared_outcome] { complete(id, std::move(*shared_outcome)); }, Qt::QueuedConnection);
  };
  // Created without a parent, because Qt does not move an object that has one to another thread.
  engine_ = new detail::PoolEngine(std::move(program), std::move(arguments), size_, shared_, std::move(completion));
  thread_ = new QThread(this);
  thread_->setObjectName(QStringLiteral("worker-pool-io"));
  engine_->moveToThread(thread_);
  // The engine and its processes are deleted on their own thread as it ends.
  connect(thread_, &QThread::finished, engine_, &QObject::deleteLater);
  thread_->start();
}

ProcessWorkerPool::~ProcessWorkerPool() { shutdown(); }

WorkFuture ProcessWorkerPool::submit(WorkItem item) {
  if (shut_down_ || retiring_)
    return failed_future(WorkErrorKind::PoolShutDown, pool_error_message(WorkErrorKind::PoolShutDown));
  if (broken()) return failed_future(WorkErrorKind::PoolBroken, pool_error_message(WorkErrorKind::PoolBroken));
  auto [id, future, promise] = pending_.add();
  detail::PoolEngine::Job job{id, item.name, frames::encode_request(id, item), std::move(promise)};
  detail::PoolEngine* engine = engine_;
  QMetaObject::invokeMethod(
      engine, [engine, job = std::move(job)]() mutable { engine->enqueue(std::move(job)); }, Qt::QueuedConnection);
  return future;
}

void ProcessWorkerPool::complete(quint64 id, WorkOutcome outcome) {
  pending_.complete(id, std::move(outcome));
  // The exchange empties drained_ before the call, so the callback runs at most once.
  if (retiring_ && !shut_down_ && pending_.empty() && drained_) std::exchange(drained_, {})();
}

void ProcessWorkerPool::retire(std::function<void()> drained) {
  if (shut_down_ || retiring_) return;
  retiring_ = true;
  drained_ = std::move(drained);
  pending_.cancel_unstarted();
  detail::PoolEngine* engine = engine_;
  QMetaObject::invokeMethod(
      engine, [engine] { engine->retire(); }, Qt::QueuedConnection);
  if (pending_.empty() && drained_) std::exchange(drained_, {})();
}

void ProcessWorkerPool::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  drained_ = {};
  detail::PoolEngine* engine = engine_;
  // Blocks until the engine has ended its processes, so it would deadlock if called on the I/O
  // thread itself.
  QMetaObject::invokeMethod(
      engine, [engine] { engine->stop(); }, Qt::BlockingQueuedConnection);
  thread_->quit();
  thread_->wait();
  engine_ = nullptr;
  // Items that finished before the stop are delivered; the rest fail.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  pending_.fail_all(WorkErrorKind::PoolShutDown);
}

// Set on the I/O thread, so it can turn true before the failures that go with it reach complete().
bool ProcessWorkerPool::broken() const { return shared_->broken.load(); }

std::vector<qint64> ProcessWorkerPool::worker_pids() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->pids;
}

}  // namespace velkano::background
