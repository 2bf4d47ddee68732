/*
 * Turns an uncaught error into printed text, a journal block and, early in the main process,
 * possibly an alert. report_uncaught_exception prints and journals on the calling thread, then
 * hands a signature to maybe_alert on the application's thread, directly or through a queued call.
 * maybe_alert asks one shared gate, which has no lock because it is used on that thread only; the
 * presenter slot has a mutex and the event-loop flag is atomic, since other threads may reach
 * them.
 */
#include "app/services/crash_handler.h"

#include "app/config/config.h"
#include "app/services/error_logging.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace velkano::crash {

namespace {

// Counts from the first call, not from the program's start; the gate only uses differences.
qint64 monotonic_ms() {
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return timer.elapsed();
}

std::mutex& presenter_lock() {
  static std::mutex lock;
  return lock;
}

AlertPresenter& presenter_slot() {
  static AlertPresenter presenter;
  return presenter;
}

std::atomic<bool> g_event_loop_active{false};

CrashAlertGate& interface_gate() {
  static CrashAlertGate gate;
  return gate;
}

bool is_about_deleted_object(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const DeletedObjectError&) {
    return true;
  } catch (const std::exception& e) {
    // Errors of other types count as well when their text says so.
    return QString::fromUtf8(e.what()).contains(QLatin1String("has been deleted"));
  } catch (...) {
  }
  return false;
}

void maybe_alert(const QString& signature, bool about_deleted) {
  // Read when the call runs, so an alert queued from another thread is dropped if the loop was
  // marked active in the meantime.
  if (g_event_loop_active.load()) return;
  AlertPresenter presenter;
  {
    // The presenter is copied under the lock and called outside it: it returns only when the alert
    // closes, and set_alert_presenter must not wait that long.
    std::lock_guard lock(presenter_lock());
    presenter = presenter_slot();
  }
  if (!presenter) return;
  CrashAlertGate& gate = interface_gate();
  if (!gate.begin_alert(signature, about_deleted)) return;
  // A throwing presenter must still reach end_alert(), or showing_ would stay true and block every
  // later alert.
  try {
    presenter(QString::fromUtf8(ALERT_TITLE), QString::fromUtf8(ALERT_MESSAGE));
  } catch (...) {
  }
  gate.end_alert();
}

}  // namespace

CrashAlertGate::CrashAlertGate(Clock clock, qint64 interval_ms, int capacity)
    : clock_(clock ? std::move(clock) : Clock(&monotonic_ms)), interval_ms_(interval_ms), capacity_(capacity) {}

bool CrashAlertGate::begin_alert(const QString& signature, bool about_deleted_object) {
  if (about_deleted_object || showing_) return false;
  const qint64 now = clock_();
  auto it = std::find_if(recent_.begin(), recent_.end(), [&](const auto& entry) { return entry.first == signature; });
  if (it != recent_.end()) {
    // A refusal leaves the stored time alone: with 5000 ms, an alert at 0 refuses a repeat at 4000
    // and allows one at 5000.
    if (now - it->second < interval_ms_) return false;
    recent_.erase(it);
  }
  // Appending after the erase keeps the entries ordered by time, so pop_front() drops the oldest.
  recent_.emplace_back(signature, now);
  while (static_cast<int>(recent_.size()) > capacity_) recent_.pop_front();
  showing_ = true;
  return true;
}

void CrashAlertGate::end_alert() { showing_ = false; }

void mark_event_loop_active() { g_event_loop_active.store(true); }
bool event_loop_active() { return g_event_loop_active.load(); }

void set_alert_presenter(AlertPresenter presenter) {
  std::lock_guard lock(presenter_lock());
  presenter_slot() = std::move(presenter);
}

void report_uncaught_exception(std::exception_ptr error, const char* where) {
  try {
    const error_logging::ErrorReport report = error_logging::describe_exception(error);
    // The full report, trace included. A worker process prints it to its error stream, which the
    // program forwards: its standard output belongs to the pool's channel.
    QString full = QStringLiteral("Uncaught error in %1:\n").arg(QString::fromUtf8(where));
    if (!report.trace.isEmpty()) {
      full += QStringLiteral("Stack (most recent call first):\n") + report.trace;
      if (!full.endsWith(QLatin1Char('\n'))) full += QLatin1Char('\n');
    }
    full += report.type_name + QStringLiteral(": ") + report.message + QLatin1Char('\n');
    const QByteArray text = full.toUtf8();
    std::FILE* stream = config::is_main_process() ? stdout : stderr;
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stream);
    std::fflush(stream);
    // Written before the checks below, so workers and processes without an application object
    // journal too.
    error_logging::write_exception(report);

    if (!config::is_main_process()) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // Two faults with the same message are told apart by where they were thrown.
    const QString signature = report.type_name + QLatin1Char(':') + report.message + QLatin1Char(':') + report.location;
    const bool about_deleted = is_about_deleted_object(error);
    if (QThread::currentThread() == app->thread()) {
      maybe_alert(signature, about_deleted);
    } else {
      // The lambda owns copies of its values, because it runs after this function has returned.
      QMetaObject::invokeMethod(
          app, [signature, about_deleted] { maybe_alert(signature, about_deleted); }, Qt::QueuedConnection);
    }
  } catch (...) {
    // Reporting must never add a second failure.
  }
}

void install_process_exception_hook() {
  std::set_terminate([] {
    static bool reported = false;
    if (!reported) {
      // Set before reporting, so a terminate raised by the report itself goes straight to abort().
      reported = true;
      report_uncaught_exception(std::current_exception(), "terminate");
    }
    std::abort();
  });
}

}  // namespace velkano::crash
