#pragma once

#include "app/services/background/work_future.h"

#include <QObject>
#include <QPointer>
#include <QRunnable>

#include <any>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

class QThreadPool;

// Slow work of pages and dialogs, run off the interface thread, reported back on it exactly once.
//
// Task protocol: on the interface thread make the task with every input bound already, connect
// task_signals()->finished to a receiver that is also the connection's context (so a destroyed
// receiver gets nothing), keep the task as the owner's current task and start it with
// start_page_task. When `finished` arrives, drop it unless the reporting task is still the
// current one and the owner is not closing; otherwise clear the current task and use the report.
//
// Future protocol (worker-process pool): keep the submitted future as the current one, give it
// to the owner's PageFutureNotifier::watch, and in the slot of `finished` go on only when the
// future is still the current one and done.
namespace velkano::runtime {

// The one report of a task: (result, no error) or (no result, error). A result may itself be
// empty (a callable that returns nothing); the error tells the cases apart.
class PageDataSignals final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(PageDataSignals)

 public:
  explicit PageDataSignals(QObject* parent = nullptr) : QObject(parent) {}

 signals:
  void finished(const std::any& result, const std::exception_ptr& error);
};

// Emits target->finished(result, error) and answers true; answers false, without failing, when
// the signal object no longer exists or the emit fails. Task classes of the pages report
// through it too.
bool emit_task_result(const QPointer<PageDataSignals>& target, std::any result, std::exception_ptr error) noexcept;

// Runs one callable on a pool thread and reports once through task_signals(). The signal object is
// made with the task, on the interface thread, so the report is delivered there; it lives as
// long as the task, and a started task lives until its run has ended.
class PageDataTask final : public QRunnable {
  Q_DISABLE_COPY_MOVE(PageDataTask)

 public:
  using Callback = std::function<std::any()>;

  explicit PageDataTask(Callback callback);
  ~PageDataTask() override;

  // A task for any callable without arguments; what it returns becomes the result (nothing for
  // a callable that returns nothing).
  template <typename F>
  static std::shared_ptr<PageDataTask> create(F&& callable) {
    return std::make_shared<PageDataTask>(wrap(std::forward<F>(callable)));
  }

  // Calls the callable, then reports exactly once; nothing of the task is touched after the
  // report. The error is neither shown nor journalled here.
  void run() override;

  PageDataSignals* task_signals() const { return signals_; }

 private:
  template <typename F>
  static Callback wrap(F&& callable) {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
      return [f = std::forward<F>(callable)]() mutable -> std::any {
        f();
        return {};
      };
    } else {
      return [f = std::forward<F>(callable)]() mutable -> std::any { return std::any(f()); };
    }
  }

  Callback callback_;
  PageDataSignals* signals_;  // deleted on its own thread when the task ends
};

// Starts the task on `pool` (the global thread pool when null). The pool keeps the task alive
// until its run has ended, also when the owner dropped it.
void start_page_task(const std::shared_ptr<PageDataTask>& task, QThreadPool* pool = nullptr);

// The result of a report as a T; nullptr when it is empty or of another type.
template <typename T>
const T* task_result(const std::any& result) {
  return std::any_cast<T>(&result);
}

// Carries a finished worker-process future to the interface thread. Its owner makes it with
// itself as parent, on the interface thread.
class PageFutureNotifier final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(PageFutureNotifier)

 public:
  explicit PageFutureNotifier(QObject* parent) : QObject(parent) {}

  // Adds the future's completion callback: it only emits `finished(future)` through this
  // notifier, on a later turn of the interface thread's loop (also for a future that is done
  // already), and nothing once the notifier is destroyed.
  void watch(const background::WorkFuture& future);

 signals:
  void finished(const velkano::background::WorkFuture& future);
};

}  // namespace velkano::runtime

Q_DECLARE_METATYPE(std::exception_ptr)
