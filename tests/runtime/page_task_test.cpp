/*
 * Checks that work run off the interface thread reports back through Qt signals exactly once, as a
 * value, as no value or as an error, and that a destroyed receiver gets nothing. A report from a
 * pool thread arrives as a queued event, so the tests turn the event loop by hand: spin_until
 * pumps it until a condition holds, and further turns then expose a second or unwanted report.
 * Objects that a slot writes to live on the test's stack, so their connections must end before
 * they do.
 */
#include "app/runtime/page_task.h"
#include "app/services/background/in_process_pool.h"
#include "app/services/background/work_functions.h"
#include "tests/support/pool_test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <stdexcept>

namespace velkano::runtime {
namespace {

struct Report {
  int count = 0;
  std::any result;
  std::exception_ptr error;
  QThread* thread = nullptr;
};

// Returns quietly at the deadline, so the caller has to check the outcome itself.
void spin_until(const std::function<bool()>& done, int timeout_ms = 5000) {
  QDeadlineTimer deadline(timeout_ms);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
}

// Runs the task, collects its reports on this thread, and waits a little longer so that a
// second report would be seen.
Report run_and_collect(const std::shared_ptr<PageDataTask>& task) {
  Report report;
  // As the connection's context object it ties the slot to this thread, so report is written
  // without a lock. Declared after report, it is destroyed first and takes the connection with it.
  QObject receiver;
  QObject::connect(task->task_signals(), &PageDataSignals::finished, &receiver,
                   [&](const std::any& result, const std::exception_ptr& error) {
                     ++report.count;
                     report.result = result;
                     report.error = error;
                     report.thread = QThread::currentThread();
                   });
  start_page_task(task);
  spin_until([&] { return report.count > 0; });
  // Once the pool is idle, whatever the task emitted is already posted, so the next turn of the
  // loop would raise count to 2 for a duplicate.
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  return report;
}

TEST(PageDataTask, ReportsOnceForAValueForNoValueAndForAnError) {
  const Report value = run_and_collect(PageDataTask::create([] { return QStringLiteral("Обновлено"); }));
  EXPECT_EQ(value.count, 1);
  EXPECT_FALSE(value.error);
  ASSERT_TRUE(task_result<QString>(value.result));
  EXPECT_EQ(*task_result<QString>(value.result), QStringLiteral("Обновлено"));
  EXPECT_EQ(value.thread, QThread::currentThread());

  bool ran = false;
  const Report nothing = run_and_collect(PageDataTask::create([&ran] { ran = true; }));
  EXPECT_TRUE(ran);
  EXPECT_EQ(nothing.count, 1);
  EXPECT_FALSE(nothing.error);
  EXPECT_FALSE(nothing.result.has_value());

  // The explicit int return type makes this a task that should yield a value; a body that only
  // throws would otherwise be deduced as void.
  const Report failure =
      run_and_collect(PageDataTask::create([]() -> int { throw std::runtime_error("database is busy"); }));
  EXPECT_EQ(failure.count, 1);
  EXPECT_FALSE(failure.result.has_value());
  ASSERT_TRUE(failure.error);
  try {
    std::rethrow_exception(failure.error);
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "database is busy");
  }
}

// The owner is destroyed while its task runs, and drops every reference to the task: the late
// report reaches nobody and touches nothing that is gone (AddressSanitizer watches).
TEST(PageDataTask, ADestroyedOwnerDropsTheReport) {
  // Starts at zero, so the task body blocks in acquire() until the release below, after owner and
  // task are gone.
  QSemaphore release;
  int delivered = 0;
  {
    auto owner = std::make_unique<QObject>();
    auto task = PageDataTask::create([&release] {
      release.acquire();
      return 1;
    });
    QObject::connect(task->task_signals(), &PageDataSignals::finished, owner.get(),
                     [&delivered](const std::any&, const std::exception_ptr&) { ++delivered; });
    start_page_task(task);
    owner.reset();
    task.reset();
  }
  release.release();
  QThreadPool::globalInstance()->waitForDone();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  // processEvents() leaves deleteLater() requests alone, so they are sent explicitly here, while
  // delivered still exists.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(delivered, 0);
}

TEST(EmitTaskResult, AnswersFalseForAVanishedSignalObject) {
  auto* target = new PageDataSignals;
  QPointer<PageDataSignals> guarded(target);
  int seen = 0;
  // With no context object the slot runs directly inside the emit, so seen can be checked without
  // turning the loop.
  QObject::connect(target, &PageDataSignals::finished, [&](const std::any&, const std::exception_ptr&) { ++seen; });
  EXPECT_TRUE(emit_task_result(guarded, std::any(5), nullptr));
  EXPECT_EQ(seen, 1);
  // Deleting the object clears the QPointer, which is how the next call can tell that its target
  // is gone.
  delete target;
  EXPECT_FALSE(emit_task_result(guarded, std::any(5), nullptr));
  EXPECT_FALSE(emit_task_result(QPointer<PageDataSignals>(), {}, nullptr));
}

TEST(PageFutureNotifier, CarriesAFinishedFutureToTheInterfaceThreadOnce) {
  test_support::register_test_work_functions();
  background::InProcessWorkerPool pool(1);
  QObject owner;
  auto* notifier = new PageFutureNotifier(&owner);
  std::vector<background::WorkFuture> seen;
  QObject::connect(notifier, &PageFutureNotifier::finished, &owner,
                   [&](const background::WorkFuture& f) { seen.push_back(f); });
  const background::WorkFuture future = pool.submit(background::warm_process_item());
  notifier->watch(future);
  spin_until([&] { return !seen.empty(); });
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  // Must stop the test on failure, because front() on an empty vector is undefined.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen.front() == future);
  EXPECT_TRUE(seen.front().done());

  // A future that is done already reports too, on a later turn of the loop, not inside watch().
  notifier->watch(future);
  EXPECT_EQ(seen.size(), 1u);
  spin_until([&] { return seen.size() > 1; });
  EXPECT_EQ(seen.size(), 2u);
}

TEST(PageFutureNotifier, ADestroyedNotifierDropsTheReport) {
  test_support::register_test_work_functions();
  background::InProcessWorkerPool pool(1);
  int delivered = 0;
  // The sleeping work item is meant to outlast the block below, which destroys owner and, as its
  // child, the notifier.
  const background::WorkFuture future =
      pool.submit(background::WorkItem{QString::fromLatin1(test_support::TEST_SLEEP), {100}});
  {
    QObject owner;
    auto* notifier = new PageFutureNotifier(&owner);
    QObject::connect(notifier, &PageFutureNotifier::finished, &owner,
                     [&](const background::WorkFuture&) { ++delivered; });
    notifier->watch(future);
  }
  // The work has to be finished before the loop turns; otherwise a count of zero would prove
  // nothing.
  ASSERT_TRUE(test_support::wait_for(future));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(delivered, 0);
}

}  // namespace
}  // namespace velkano::runtime
