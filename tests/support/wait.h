#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// Waiting helpers of the tests: for a condition while the event loop runs, and for a child
// process's output.
namespace velkano::test_support {

// Runs the event loop until `condition` holds or `timeout_ms` has passed; true when it held.
inline bool wait_until(const std::function<bool()>& condition, int timeout_ms = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeout_ms) return false;
    QTest::qWait(5);
  }
  return true;
}

// Runs `action` on the event loop once `condition` holds, tested every 5 ms by a timer that
// `context` owns, so that nothing runs once the context is gone; when `timeout_ms` passes first
// the action runs anyway, and its own checks report what was missing. For the steps a test takes
// while a local event loop (a dialog's exec()) runs. The action must not delete `context`.
inline void run_when(QObject* context, std::function<bool()> condition, std::function<void()> action,
                     int timeout_ms = 5000) {
  auto* timer = new QTimer(context);
  timer->setInterval(5);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(timer, &QTimer::timeout, timer,
                   [timer, clock, condition = std::move(condition), action = std::move(action), timeout_ms] {
                     if (!condition() && clock->elapsed() <= timeout_ms) return;
                     timer->stop();
                     timer->deleteLater();
                     action();
                   });
  timer->start();
}

// Runs the event loop until a precise timer of `delay_ms` started now has fired. Qt fires timers
// in the order they are due, so by then every precise timer of the program that was started
// before this call with at most that delay has fired too. For checks that something did not
// happen: what a faulty program would do on such a timer has been done when this returns.
inline bool run_timers_due_within(int delay_ms) {
  bool fired = false;
  QObject context;
  QTimer::singleShot(delay_ms, Qt::PreciseTimer, &context, [&fired] { fired = true; });
  return wait_until([&fired] { return fired; }, delay_ms + 60000);
}

// Reads the process's standard output until it has printed `text` (true) or `timeout_ms` passed.
inline bool wait_for_output(QProcess& process, const QByteArray& text, int timeout_ms = 60000) {
  QElapsedTimer timer;
  timer.start();
  QByteArray seen;
  while (timer.elapsed() < timeout_ms) {
    process.waitForReadyRead(100);
    seen += process.readAllStandardOutput();
    if (seen.contains(text)) return true;
  }
  return false;
}

}  // namespace velkano::test_support
