#pragma once

#include <QString>

#include <deque>
#include <exception>
#include <functional>
#include <stdexcept>
#include <utility>

class QObject;
class QEvent;

// The process-wide handling of uncaught errors: every error that escapes a slot, a pool task or
// a worker loop is printed in full (trace included) to standard output (a worker's to its error
// stream) and appended to the crash journal; in the
// interface process, until the main event loop runs, the alert gate then decides whether to
// raise "Критическая ошибка".
namespace velkano::crash {

inline constexpr char ALERT_TITLE[] = "Критическая ошибка";
inline constexpr char ALERT_MESSAGE[] = "Произошла внутренняя ошибка. Перезапустите программу и повторите действие.";

// Raised by code that finds an interface object it worked on already destroyed; such errors are
// journalled but never raise an alert.
class DeletedObjectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decides whether an uncaught error raises the alert: the same signature at most once per
// `interval_ms`, `capacity` signatures remembered, never two alerts at once and never for an
// already deleted interface object. Thread rule: interface thread only.
class CrashAlertGate {
 public:
  using Clock = std::function<qint64()>;  // milliseconds, monotonic
  explicit CrashAlertGate(Clock clock = {}, qint64 interval_ms = 5000, int capacity = 64);

  // True when an alert for `signature` may be shown now; the caller then calls end_alert()
  // once the alert has closed.
  bool begin_alert(const QString& signature, bool about_deleted_object);
  void end_alert();
  bool alert_showing() const { return showing_; }

 private:
  Clock clock_;
  qint64 interval_ms_;
  int capacity_;
  bool showing_ = false;
  std::deque<std::pair<QString, qint64>> recent_;  // newest last
};

// Shows the alert (title, message) and returns when it has closed. Set by the interface once
// the kit exists; until then nothing is shown.
using AlertPresenter = std::function<void(const QString& title, const QString& message)>;
void set_alert_presenter(AlertPresenter presenter);

// Called just before the main event loop starts: from then on uncaught errors are only printed
// and journalled, and the event loop goes on with the next event.
void mark_event_loop_active();
bool event_loop_active();

// Prints, journals and, in the interface process before the main event loop runs, maybe alerts
// (on the interface thread).
// Never throws. `where` names the boundary that caught the error.
void report_uncaught_exception(std::exception_ptr error, const char* where);

// std::set_terminate handler that reports the error in flight, then aborts. Installed first in
// every process.
void install_process_exception_hook();

// Runs `task`, reporting anything that escapes it. For pool tasks and worker loops.
template <typename F>
void run_guarded(F&& task, const char* where = "pool task") noexcept {
  try {
    std::forward<F>(task)();
  } catch (...) {
    report_uncaught_exception(std::current_exception(), where);
  }
}

// The event-dispatch guard of an application object: an exception that escapes a slot or an
// event handler is reported, and the event counts as not handled.
template <typename Base>
class ExceptionGuardedApplication : public Base {
 public:
  using Base::Base;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return Base::notify(receiver, event);
    } catch (...) {
      report_uncaught_exception(std::current_exception(), "event handler");
      return false;
    }
  }
};

}  // namespace velkano::crash
