#include "app/services/daily_copy.h"

#include "app/data/db/consistent_read.h"
#include "app/data/db/daily_backup.h"
#include "app/services/error_logging.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>

namespace velkano::daily_copy {

namespace {

bool copy_for(const QDate& day, std::stop_token stop) {
  db::DailyBackupOptions options;
  options.today = day;
  options.stop = std::move(stop);
  return db::perform_daily_backup(options);
}

}  // namespace

void write_backup_failure(std::exception_ptr error) {
  try {
    const error_logging::ErrorReport report = error_logging::describe_exception(error);
    const QByteArray text = (QStringLiteral("Velkano: the daily copy of the database failed: ") + report.type_name +
                             QStringLiteral(": ") + report.message + QLatin1Char('\n') + report.trace)
                                .toUtf8();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    std::fflush(stderr);
  } catch (...) {
  }
}

DailyCopyService::DailyCopyService(Seams seams, QObject* parent) : QObject(parent), seams_(std::move(seams)) {
  if (!seams_.copy) seams_.copy = &copy_for;
  if (!seams_.retry) seams_.retry = runtime::make_timer_timeout(RETRY_INTERVAL_MS);
  if (!seams_.today) seams_.today = [] { return QDate::currentDate(); };
  if (!seams_.report_failure) seams_.report_failure = &write_backup_failure;
}

DailyCopyService::~DailyCopyService() { stop(); }

bool DailyCopyService::done() const noexcept { return !copying_ && (finished_ || stopped_); }

void DailyCopyService::start() {
  if (started_ || stopped_) return;
  started_ = true;
  day_ = seams_.today();
  begin_try();
}

void DailyCopyService::stop() {
  stopped_ = true;
  seams_.retry->stop();
  if (worker_.joinable()) {
    worker_.request_stop();
    worker_.join();
  }
  // The try's own result may still be queued; it is dropped (stopped_), and the copy it stood for
  // has cleaned up after itself.
  copying_ = false;
}

void DailyCopyService::begin_try() {
  if (stopped_ || finished_ || copying_) return;
  // The thread of the previous try has reported, so it has ended or is about to.
  if (worker_.joinable()) worker_.join();
  ++attempts_;
  copying_ = true;
  try {
    worker_ = std::jthread([this, copy = seams_.copy, day = day_](std::stop_token stop) {
      Outcome outcome = Outcome::Failed;
      std::exception_ptr error;
      try {
        outcome = copy(day, stop) ? Outcome::Made : Outcome::NotNeeded;
      } catch (const db::BackupStopped&) {
        outcome = Outcome::Stopped;
      } catch (...) {
        error = std::current_exception();
        outcome = db::is_transient_failure(error) ? Outcome::Transient : Outcome::Failed;
      }
      // Dropped by Qt when the service is gone; the service joins this thread before it goes.
      QMetaObject::invokeMethod(
          this, [this, outcome, error] { try_finished(outcome, error); }, Qt::QueuedConnection);
    });
  } catch (...) {
    // No thread for the copy (a try begun by the retry's timer must not throw into the event
    // loop): a failure like any other.
    try_finished(Outcome::Failed, std::current_exception());
  }
}

std::unique_ptr<DailyCopyService> start_beside_application(QCoreApplication& application, Seams seams) {
  auto service = std::make_unique<DailyCopyService>(std::move(seams));
  QObject::connect(&application, &QCoreApplication::aboutToQuit, service.get(), &DailyCopyService::stop);
  service->start();
  return service;
}

void DailyCopyService::try_finished(Outcome outcome, std::exception_ptr error) {
  if (stopped_ || !copying_) return;
  copying_ = false;
  last_outcome_ = outcome;
  switch (outcome) {
    case Outcome::Transient:
      // RU Zadar only held the file: again later, as long as it is still the day of the start (a
      // copy made after midnight would carry the wrong date; the next start makes that day's).
      if (seams_.today() == day_) {
        seams_.retry->start([this] { begin_try(); });
        return;
      }
      break;
    case Outcome::Failed:
      seams_.report_failure(error);
      break;
    case Outcome::Made:
    case Outcome::NotNeeded:
    case Outcome::Stopped:
      break;
  }
  finished_ = true;
}

}  // namespace velkano::daily_copy
