#pragma once

#include "app/runtime/timeout.h"

#include <QDate>
#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

class QCoreApplication;

// The daily copy of the live database (db::perform_daily_backup), made beside the running program
// so that neither the start nor the operator ever waits for it: the first try begins with the
// program, on a thread of its own. A try that RU Zadar's writes kept from reading one state of the
// file (the transient refusal) is made again RETRY_INTERVAL_MS later, never at once, for as long as
// the day of the start lasts, until that day's copy exists; any other failure is written to the
// error stream and ends the tries. Stopping abandons a copy in progress at its next step, waits
// for it to clean up and leaves no temporary file.
// Thread rule: made, started, stopped and destroyed on one thread with an event loop (the
// interface thread); the copy runs on the service's own thread, and its result comes back to the
// owner's thread.
namespace velkano::daily_copy {

inline constexpr int RETRY_INTERVAL_MS = 60000;

// How a try ended.
enum class Outcome {
  Made,       // today's copy was made
  NotNeeded,  // it existed already, or there is no live file
  Transient,  // RU Zadar kept writing: tried again later
  Failed,     // any other failure: written out, no further try
  Stopped,    // stopped before it was whole
};

// One try of the copy for `day`; true when a copy was made. Runs on the service's thread; throws
// as perform_daily_backup does (db::BackupStopped once `stop` was requested).
using CopyFunction = std::function<bool(const QDate& day, std::stop_token stop)>;

struct Seams {
  CopyFunction copy;                                       // default: db::perform_daily_backup
  std::unique_ptr<runtime::Timeout> retry;                 // default: a precise timer of RETRY_INTERVAL_MS
  std::function<QDate()> today;                            // default: the local date now
  std::function<void(std::exception_ptr)> report_failure;  // default: write_backup_failure
};

class DailyCopyService final : public QObject {
 public:
  explicit DailyCopyService(Seams seams = {}, QObject* parent = nullptr);
  ~DailyCopyService() override;
  Q_DISABLE_COPY_MOVE(DailyCopyService)

  // Begins the first try now and returns at once; later calls do nothing.
  void start();
  // No further try; a try in progress is asked to stop and waited for (it stops at its next step).
  // Also done by the destructor and on the application's quit.
  void stop();

  // Tries begun so far.
  int attempts() const noexcept { return attempts_; }
  // A try runs now.
  bool copying() const noexcept { return copying_; }
  // How the last finished try ended; no value before the first has ended.
  std::optional<Outcome> last_outcome() const noexcept { return last_outcome_; }
  // No try runs and none will: the copy exists, a failure ended the tries, or the service stopped.
  bool done() const noexcept;

 private:
  void begin_try();
  void try_finished(Outcome outcome, std::exception_ptr error);

  Seams seams_;
  QDate day_;
  bool started_ = false;
  bool stopped_ = false;
  bool finished_ = false;
  bool copying_ = false;
  int attempts_ = 0;
  std::optional<Outcome> last_outcome_;
  std::jthread worker_;
};

// The start's daily-copy step: a service made and started beside the start (its first try begins
// on its own thread, and this returns at once), stopped on the application's quit however the
// program ends, so that a copy in progress leaves no temporary file. The owner keeps it and ends
// it before the application object.
std::unique_ptr<DailyCopyService> start_beside_application(QCoreApplication& application, Seams seams = {});

// Writes a failed daily copy with its report to the error stream.
void write_backup_failure(std::exception_ptr error);

}  // namespace velkano::daily_copy
