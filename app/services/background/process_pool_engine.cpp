/*
 * Runs the worker processes from the pool's I/O thread. enqueue() queues a job, dispatch() writes
 * it to an idle worker, and on_output() decodes the answer, reports it through the completion
 * callback and dispatches again. A lost worker or a malformed answer leads to break_pool(), which
 * fails all jobs and ends the processes. Retiring instead cancels the queue and lets busy workers
 * finish. A worker's `gone` flag marks one whose exit or output no longer matters.
 */
#include "app/services/background/process_pool_engine.h"

#include "app/services/background/work_registry.h"

#include <algorithm>

namespace velkano::background::detail {

namespace {

// Both limits apply per worker, one after another: four stuck workers can take 4 * (250 + 2000) =
// 9000 ms, and ProcessWorkerPool::shutdown() blocks for that time.
constexpr int kJoinMs = 250;
constexpr int kKilledWaitMs = 2000;

WorkOutcome decoded(const PoolEngine::Job& job, const frames::Answer& answer) {
  if (!answer.ok) return WorkOutcome{{}, answer.error};
  return decode_answer_outcome(job.name, answer.value, answer.bytes);
}

}  // namespace

PoolEngine::PoolEngine(QString program, QStringList arguments, int size, std::shared_ptr<PoolShared> shared,
                       Completion completion)
    : program_(std::move(program)),
      arguments_(std::move(arguments)),
      size_(size),
      shared_(std::move(shared)),
      completion_(std::move(completion)) {}

PoolEngine::~PoolEngine() { stop_processes(); }

void PoolEngine::enqueue(Job job) {
  // The owner's calls are queued across threads, so a job may arrive after the pool broke or began
  // to retire; it still needs a report, or its future would stay pending.
  if (stopped_ || broken_ || retiring_) {
    const auto kind = broken_ ? WorkErrorKind::PoolBroken : WorkErrorKind::PoolShutDown;
    completion_(job.id, WorkOutcome::failure(kind, pool_error_message(kind)));
    return;
  }
  queue_.push_back(std::move(job));
  dispatch();
}

void PoolEngine::dispatch() {
  // The first item starts every worker, so that the pool is warm for work that comes at once.
  if (workers_.empty() && !queue_.empty()) {
    for (int i = 0; i < size_; ++i) {
      // A failed start has already broken the pool and failed the queue, so nothing is left to
      // dispatch.
      if (!spawn()) return;
    }
  }
  while (!queue_.empty() && !broken_ && !stopped_ && !retiring_) {
    const auto idle = std::find_if(workers_.begin(), workers_.end(),
                                   [](const auto& worker) { return !worker->gone && !worker->job; });
    if (idle == workers_.end()) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    if (!job.claim.try_start()) {
      // Cancelled by its owner while it waited: never sent; the report lets the pool forget it.
      completion_(job.id, WorkOutcome::failure(WorkErrorKind::Cancelled, pool_error_message(WorkErrorKind::Cancelled)));
      continue;
    }
    Worker* worker = idle->get();
    // Stored before the write, so that an answer or a failure of the process finds the job it
    // belongs to.
    worker->job = std::move(job);
    worker->process->write(worker->job->frame);
    // QProcess buffers what it was given, so a large frame need not be held here while the worker
    // runs; the id and name are still needed for the answer.
    worker->job->frame.clear();
  }
}

PoolEngine::Worker* PoolEngine::spawn() {
  auto worker = std::make_unique<Worker>();
  Worker* w = worker.get();
  auto* process = new QProcess(this);
  w->process = process;
  process->setProgram(program_);
  process->setArguments(arguments_);
  // The worker's error stream is the program's own; only standard output carries frames.
  process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The raw pointer stays valid as workers_ grows, since the vector moves the unique_ptrs and not
  // the Workers.
  connect(process, &QProcess::readyReadStandardOutput, this, [this, w] { on_output(w); });
  connect(process, &QProcess::finished, this,
          [this, w](int code, QProcess::ExitStatus) { on_gone(w, QStringLiteral("код завершения %1").arg(code)); });
  connect(process, &QProcess::errorOccurred, this, [this, w](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart || error == QProcess::Crashed || error == QProcess::WriteError ||
        error == QProcess::ReadError) {
      on_gone(w, w->process->errorString());
    }
  });
  // Added before start(), which may report a failure at once; break_pool() must then find this
  // worker in the list to clean it up.
  workers_.push_back(std::move(worker));
  process->start(QIODevice::ReadWrite);
  if (broken_) return nullptr;  // failed at once; the pool is broken and `w` is gone
  publish_pids();
  return w;
}

void PoolEngine::on_output(Worker* worker) {
  if (worker->gone) return;
  worker->reader.read_from(*worker->process);
  while (const auto body = worker->reader.next()) {
    // The answer may refer into the body; both live until the item is decoded.
    const auto answer = frames::decode_answer(*body);
    // A worker holds one job at a time, so an answer without a job or with another id means the
    // two sides are out of step.
    if (!answer || !worker->job || answer->id != worker->job->id) {
      break_pool(worker, QStringLiteral("нарушен обмен данными"));
      // break_pool() has destroyed the Workers, this one included, so `worker` must not be used
      // after it.
      return;
    }
    finish(worker, decoded(*worker->job, *answer));
  }
  // next() gives nothing on a broken reader, so the loop above ends quietly and the cause has to
  // be checked here.
  if (worker->reader.broken()) {
    break_pool(worker, QStringLiteral("нарушен обмен данными"));
    return;
  }
  dispatch();
}

void PoolEngine::finish(Worker* worker, WorkOutcome outcome) {
  // The id is copied first because the reset destroys the job; the worker is idle by the time the
  // outcome is reported.
  const quint64 id = worker->job->id;
  worker->job.reset();
  completion_(id, std::move(outcome));
  if (retiring_ && !worker->gone) end_worker(worker);
}

void PoolEngine::retire() {
  if (retiring_ || stopped_) return;
  retiring_ = true;
  while (!queue_.empty()) {
    const quint64 id = queue_.front().id;
    queue_.pop_front();
    completion_(id, WorkOutcome::failure(WorkErrorKind::Cancelled, pool_error_message(WorkErrorKind::Cancelled)));
  }
  for (const auto& worker : workers_) {
    // Busy workers are left alone here; finish() ends them after their answer.
    if (!worker->gone && !worker->job) end_worker(worker.get());
  }
}

void PoolEngine::end_worker(Worker* worker) {
  // A closed input ends a worker between items; its exit is no failure of the pool.
  worker->gone = true;
  if (worker->process->state() != QProcess::NotRunning) worker->process->closeWriteChannel();
  publish_pids();
}

void PoolEngine::on_gone(Worker* worker, const QString& reason) {
  if (worker->gone) return;
  worker->gone = true;
  if (stopped_) return;
  break_pool(worker, reason);
}

void PoolEngine::break_pool(Worker* dead, const QString& reason) {
  if (broken_) return;
  broken_ = true;
  // Stored before any failure is reported, so an owner that learns of one already sees broken() as
  // true.
  shared_->broken.store(true);
  dead->gone = true;
  // The dead worker's own item gets the reason. finish() clears its job, so the loop below does
  // not report it a second time.
  if (dead->job) {
    finish(dead, WorkOutcome::failure(WorkErrorKind::WorkerDied, pool_error_message(WorkErrorKind::WorkerDied) +
                                                                     QStringLiteral(" (") + reason + QLatin1Char(')')));
  }
  for (const auto& worker : workers_) {
    if (worker->job)
      finish(worker.get(),
             WorkOutcome::failure(WorkErrorKind::PoolBroken, pool_error_message(WorkErrorKind::PoolBroken)));
  }
  while (!queue_.empty()) {
    const quint64 id = queue_.front().id;
    queue_.pop_front();
    completion_(id, WorkOutcome::failure(WorkErrorKind::PoolBroken, pool_error_message(WorkErrorKind::PoolBroken)));
  }
  // Last, because it destroys the Workers that `dead` and the loop above refer to.
  stop_processes();
}

void PoolEngine::stop() {
  stopped_ = true;
  // Dropped without reports: the pool's shutdown() fails these items itself through fail_all.
  queue_.clear();
  stop_processes();
}

void PoolEngine::stop_processes() {
  std::vector<std::unique_ptr<Worker>> workers;
  // Emptying workers_ first makes a repeated call, such as the destructor's after stop(), find
  // nothing to do, and makes publish_pids() below publish an empty list.
  workers.swap(workers_);
  for (const auto& worker : workers) {
    QProcess* process = worker->process;
    worker->gone = true;
    // Without this, the exits caused below would come back as signals that hold pointers to
    // Workers about to be freed.
    disconnect(process, nullptr, this, nullptr);
    if (process->state() != QProcess::NotRunning) {
      // A closed input alone ends a healthy worker; terminating covers one that is stuck.
      process->closeWriteChannel();
      process->terminate();
    }
  }
  // A second pass, so that all workers have been told to end before the first wait and can wind
  // down side by side.
  for (const auto& worker : workers) {
    QProcess* process = worker->process;
    if (process->state() != QProcess::NotRunning && !process->waitForFinished(kJoinMs)) {
      process->kill();
      process->waitForFinished(kKilledWaitMs);
    }
    // Deleted later: this may run inside one of the process's own signals.
    process->deleteLater();
  }
  publish_pids();
}

void PoolEngine::publish_pids() {
  std::vector<qint64> pids;
  for (const auto& worker : workers_) {
    if (!worker->gone && worker->process->processId() > 0) pids.push_back(worker->process->processId());
  }
  // The list is built before locking, so worker_pids() on the owner's thread waits no longer than
  // the move takes.
  std::lock_guard lock(shared_->mutex);
  shared_->pids = std::move(pids);
}

}  // namespace velkano::background::detail
