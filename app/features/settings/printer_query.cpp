/*
 * Runs one printer enumeration at a time on a pool made for it and gives those who ask meanwhile
 * the same future. ask() submits the work, arms the timer and ties the pool's result to answer_;
 * the result or the time-out completes that promise, whichever comes first. A set pool_ marks the
 * query as in flight until finish() or shutdown() moves it out, and generation_ lets a late
 * finish() see that its query is no longer the current one.
 */
#include "app/features/settings/printer_query.h"

#include "app/services/background/work_functions.h"
#include "app/services/background/worker_pool.h"

#include <QPointer>
#include <QTimer>

#include <utility>

namespace velkano::print_settings {

namespace {

// Counts only errors of the pool itself; a failed enumeration is an answer and is not tried again.
bool refused(const background::WorkFuture& future) {
  return future.failed() && (future.error()->kind == background::WorkErrorKind::PoolBroken ||
                             future.error()->kind == background::WorkErrorKind::PoolShutDown);
}

background::WorkOutcome outcome_of(const background::WorkFuture& done) {
  if (const background::WorkError* error = done.error()) return background::WorkOutcome{{}, *error};
  const std::any* value = done.any_value();
  return background::WorkOutcome::success(value ? *value : std::any());
}

}  // namespace

PrinterQuery::PrinterQuery(PoolFactory make_pool, int timeout_ms, QObject* parent)
    : QObject(parent), make_pool_(std::move(make_pool)), timeout_ms_(timeout_ms) {
  timeout_ = new QTimer(this);
  timeout_->setSingleShot(true);
  connect(timeout_, &QTimer::timeout, this, [this] {
    answer_.complete(background::WorkOutcome::failure(background::WorkErrorKind::Failed,
                                                      QStringLiteral("Служба печати не ответила вовремя")));
  });
}

PrinterQuery::~PrinterQuery() { shutdown(); }

background::WorkFuture PrinterQuery::ask() {
  // Joins the query in flight; after its time-out that answer has failed already.
  if (pool_) return answer_.future();

  std::unique_ptr<background::WorkerPool> pool = make_pool_ ? make_pool_() : nullptr;
  if (!pool) throw PrinterQueryError(MSG_PRINTER_POOL_NOT_READY);
  background::WorkFuture work = pool->submit(background::query_printer_names_item());
  if (refused(work)) {
    pool->shutdown();
    // The factory needs no second null check, as the first pool came from it.
    pool = make_pool_();
    if (!pool) throw PrinterQueryError(MSG_PRINTER_POOL_NOT_READY);
    work = pool->submit(background::query_printer_names_item());
    if (refused(work)) {
      pool->shutdown();
      // Nothing of this object has changed yet: pool_ is still null, so the next ask() starts
      // afresh.
      return work;
    }
  }

  ++started_;
  const quint64 generation = ++generation_;
  answer_ = background::WorkPromise();
  answer_.try_start();  // nobody who joins can cancel it for the others
  pool_ = std::move(pool);
  timeout_->start(timeout_ms_);
  const background::WorkFuture answer = answer_.future();
  // The pool completes its futures on this thread; the pool itself is let go on a later turn,
  // outside its own completion.
  work.add_done_callback(
      [self = QPointer<PrinterQuery>(this), promise = answer_, generation](const background::WorkFuture& done) {
        // The promise is held by value, so this step needs nothing from the object, which may be
        // gone by now.
        promise.complete(outcome_of(done));
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation] {
              if (self) self->finish(generation);
            },
            Qt::QueuedConnection);
      });
  return answer;
}

void PrinterQuery::finish(quint64 generation) {
  // A finish() queued for generation 3 does nothing once shutdown() has raised the number to 4.
  if (generation != generation_ || !pool_) return;
  timeout_->stop();
  // Its only item has ended: the worker has nothing left to wait for.
  std::unique_ptr<background::WorkerPool> pool = std::move(pool_);
  pool->shutdown();
}

void PrinterQuery::shutdown() {
  // Without the factory the shutdown is final: a later ask() finds no pool and throws
  // PrinterQueryError.
  make_pool_ = nullptr;
  timeout_->stop();
  ++generation_;
  // pool_ is emptied before the pool stops, so in_flight() is already false for whatever runs
  // during the stop.
  if (std::unique_ptr<background::WorkerPool> pool = std::move(pool_)) pool->shutdown();
  answer_.complete(
      background::WorkOutcome::failure(background::WorkErrorKind::PoolShutDown,
                                       background::pool_error_message(background::WorkErrorKind::PoolShutDown)));
}

}  // namespace velkano::print_settings
