/*
 * Places statistics queries on the worker pool and handles the ones that fail for a passing
 * reason. An invalid future tells the caller to run the query elsewhere. A future that fails later
 * goes through is_transient_failure, and a page gives that verdict to TransientRetry, which counts
 * such answers and times the next ask.
 */
#include "app/features/statistics/stats_submit.h"

#include "app/data/db/consistent_read.h"
#include "app/data/loader/frame.h"
#include "app/features/shared/page_host.h"
#include "app/services/background/worker_pool.h"

#include <QTimer>

#include <utility>

namespace velkano::stats {

namespace {

bool pool_refused(const background::WorkFuture& future) {
  if (!future.done() || !future.failed()) return false;
  const background::WorkErrorKind kind = future.error()->kind;
  return kind == background::WorkErrorKind::PoolBroken || kind == background::WorkErrorKind::PoolShutDown;
}

}  // namespace

background::WorkFuture submit_to_worker_pool(StatsPageHost* host, background::WorkItem item) {
  if (host == nullptr) return {};
  background::WorkerPool* pool = host->_table_executor();
  if (pool == nullptr || pool->broken()) return {};
  background::WorkFuture future = pool->submit(std::move(item));
  if (pool_refused(future)) return {};
  return future;
}

QString writing_text() {
  QString details = QString::fromUtf8(data::loader::LOADS_BY_ITSELF);
  if (!details.isEmpty()) details[0] = details[0].toLower();
  return QString::fromUtf8(data::loader::RU_ZADAR_WRITING) + QStringLiteral(" — ") + details;
}

// With kTransientRetries at 8, the ninth transient answer in a row brings used_ to 9, the one
// value at which tell_writing() is true. The tenth brings it to 10, where it stays while writing()
// holds.
bool TransientRetry::ask_again(bool transient, QObject* context, std::function<void()> ask) {
  if (!transient) {
    used_ = 0;
    return false;
  }
  // Counted until the answer after the one at which the page told that RU Zadar writes; it asks
  // on at the same pace.
  if (used_ <= kTransientRetries + 1) ++used_;
  waiting_ = true;
  // reset() raises asks_, so a timer left from an earlier load cannot clear waiting_ for a newer
  // one. Its ask still runs.
  QTimer::singleShot(kTransientRetryMs, context, [this, asked = ++asks_, ask = std::move(ask)] {
    if (asked == asks_) waiting_ = false;
    ask();
  });
  return true;
}

bool is_transient_failure(const background::WorkFuture& future) {
  if (!future.done() || !future.failed()) return false;
  const background::WorkError* error = future.error();
  return error->kind == background::WorkErrorKind::Failed &&
         db::is_transient_failure_text(error->message.toStdString());
}

}  // namespace velkano::stats
