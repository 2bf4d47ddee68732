/*
 * Runs callables on pool threads and brings their outcome back through Qt signals. The run turns
 * an exception into the report's error and passes it to the emit helper, which checks that the
 * receiver still exists. Futures take another way: their completion callback posts a queued call
 * to the notifier.
 */
#include "app/runtime/page_task.h"

#include <QThreadPool>

namespace velkano::runtime {

bool emit_task_result(const QPointer<PageDataSignals>& target, std::any result, std::exception_ptr error) noexcept {
  try {
    PageDataSignals* receiver = target.data();
    if (!receiver) return false;
    emit receiver->finished(result, error);
    return true;
  } catch (...) {
    // A directly connected slot may throw; leaving a noexcept function that way would end the
    // process.
    return false;
  }
}

PageDataTask::PageDataTask(Callback callback) : callback_(std::move(callback)), signals_(new PageDataSignals) {
  // Shared pointers own the task, so a pool must not delete it too.
  setAutoDelete(false);
}

PageDataTask::~PageDataTask() {
  // The last owner of a started task may be a pool thread; the signal object goes back to its
  // own thread to be deleted there.
  signals_->deleteLater();
}

void PageDataTask::run() {
  std::any result;
  std::exception_ptr error;
  try {
    if (callback_) result = callback_();
  } catch (...) {
    error = std::current_exception();
    result.reset();
  }
  emit_task_result(QPointer<PageDataSignals>(signals_), std::move(result), std::move(error));
}

void start_page_task(const std::shared_ptr<PageDataTask>& task, QThreadPool* pool) {
  if (!task) return;
  QThreadPool* target = pool ? pool : QThreadPool::globalInstance();
  target->start([task] { task->run(); });
}

void PageFutureNotifier::watch(const background::WorkFuture& future) {
  QPointer<PageFutureNotifier> self(this);
  future.add_done_callback([self](const background::WorkFuture& done) {
    if (!self) return;
    // The queued lambda copies `done`, as the reference may not outlive this callback.
    QMetaObject::invokeMethod(
        self.data(),
        [self, done] {
          if (self) emit self->finished(done);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace velkano::runtime
