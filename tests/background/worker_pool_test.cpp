// Behaviour that both pools share: plain values in and out, failures as values, futures
// completed on the owner's thread, shutdown.
#include "app/services/background/in_process_pool.h"
#include "app/services/background/process_pool.h"
#include "app/services/background/work_functions.h"
#include "tests/support/pool_test_support.h"
#include "tests/support/wait.h"

#include <QCborMap>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace velkano::background {
namespace {

using test_support::wait_for;

// Lets one test body run against either pool: the function builds it, and the name labels it in
// test output.
struct PoolKind {
  const char* name;
  std::function<std::unique_ptr<WorkerPool>(int size)> make;
};

// GoogleTest finds this function by its argument type when it prints a parameter. It shows the
// name, since the stored function has no readable form.
void PrintTo(const PoolKind& kind, std::ostream* out) { *out << kind.name; }

std::unique_ptr<WorkerPool> make_process_pool(int size) {
  ProcessPoolOptions options;
  options.program = test_support::test_worker_host_path();
  options.size = size;
  return std::make_unique<ProcessWorkerPool>(options);
}

std::unique_ptr<WorkerPool> make_in_process_pool(int size) { return std::make_unique<InProcessWorkerPool>(size); }

// Each TEST_P below runs once per pool kind. The tests see only the WorkerPool interface, so what
// they check has to hold for both.
class AnyPool : public ::testing::TestWithParam<PoolKind> {
 protected:
  // Registration in this process is what lets the in-process pool find the test functions.
  void SetUp() override { test_support::register_test_work_functions(); }
  std::unique_ptr<WorkerPool> make(int size = 1) const { return GetParam().make(size); }
};

WorkItem item(const char* name, QCborArray args = {}) { return WorkItem{QString::fromLatin1(name), std::move(args)}; }

TEST_P(AnyPool, CarriesPlainValuesBothWays) {
  auto pool = make();
  QCborMap map;
  // The Cyrillic key and the fraction check that map keys and doubles survive; 12345.5 has an
  // exact binary form, so comparing for equality is sound.
  map.insert(QStringLiteral("ячейка"), QStringLiteral("A-17"));
  map.insert(QStringLiteral("sum"), 12345.5);
  const QByteArray big(4 * 1024 * 1024 + 3, '\x5a');  // larger than any pipe buffer
  // The integer is -1099511627776, far below the 32-bit range, so a narrowing anywhere on the way
  // would show.
  const QCborArray args{QStringLiteral("Склад ₽"),
                        qint64(-1) << 40,
                        true,
                        QCborValue(QCborValue::Null),
                        map,
                        QCborArray{1, 2, 3},
                        big};
  const WorkFuture future = pool->submit(item(test_support::TEST_ECHO, args));
  ASSERT_TRUE(wait_for(future));
  ASSERT_FALSE(future.failed()) << future.error()->message.toStdString();
  const QCborValue* value = future.value<QCborValue>();
  ASSERT_TRUE(value);
  EXPECT_EQ(value->toArray(), args);
}

TEST_P(AnyPool, FailuresComeBackAsValuesAndThePoolGoesOn) {
  auto pool = make();
  const WorkFuture failing = pool->submit(item(test_support::TEST_FAIL, {QStringLiteral("Ошибка загрузки")}));
  const WorkFuture unknown = pool->submit(item("no.such.function"));
  // The pool has one worker, so this item can only succeed if the two failures before it left that
  // worker usable.
  const WorkFuture after = pool->submit(warm_process_item());
  ASSERT_TRUE(wait_for(failing) && wait_for(unknown) && wait_for(after));
  ASSERT_TRUE(failing.failed());
  EXPECT_EQ(failing.error()->kind, WorkErrorKind::Failed);
  EXPECT_EQ(failing.error()->message, QStringLiteral("Ошибка загрузки"));
  // The kind of exception crosses as text, because the exception object itself cannot leave a
  // worker process.
  EXPECT_EQ(failing.error()->type, QStringLiteral("std::runtime_error"));
  ASSERT_TRUE(unknown.failed());
  EXPECT_EQ(unknown.error()->kind, WorkErrorKind::UnknownWork);
  EXPECT_FALSE(pool->broken());
  ASSERT_TRUE(after.value<bool>());
  EXPECT_TRUE(*after.value<bool>());
}

// The 50 ms sleep leaves time to attach the callback while the item is unfinished. The callback
// notes its thread, which must be the one that made the pool, even though the work ran elsewhere.
TEST_P(AnyPool, CompletesFuturesOnTheOwnerThreadOnce) {
  auto pool = make(2);
  int calls = 0;
  // The locals are captured by reference, so the test has to wait for the future before it
  // returns.
  QThread* seen = nullptr;
  const WorkFuture future = pool->submit(item(test_support::TEST_SLEEP, {50}));
  future.add_done_callback([&](const WorkFuture& done) {
    ++calls;
    seen = QThread::currentThread();
    EXPECT_TRUE(done == future);
    EXPECT_TRUE(done.done());
  });
  ASSERT_TRUE(wait_for(future));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, QThread::currentThread());
  // A callback added to a finished future runs at once.
  int late = 0;
  future.add_done_callback([&](const WorkFuture&) { ++late; });
  EXPECT_EQ(late, 1);
}

TEST_P(AnyPool, ShutdownFailsUnfinishedItemsAndLaterSubmissions) {
  auto pool = make(1);
  const test_support::StartMarker started;
  const WorkFuture running = pool->submit(item(test_support::TEST_SLEEP, {1000, started.path()}));
  const WorkFuture queued = pool->submit(item(test_support::TEST_SLEEP, {1000}));
  // Counts completions of the queued item. Shutdown is called twice below, and the second call
  // must not report it again.
  int reports = 0;
  queued.add_done_callback([&](const WorkFuture&) { ++reports; });
  // Without this wait the first item might still be queued, and the test would not cover a
  // shutdown with work in progress.
  ASSERT_TRUE(started.wait());
  pool->shutdown();
  pool->shutdown();
  ASSERT_TRUE(queued.done());
  ASSERT_TRUE(queued.failed());
  EXPECT_EQ(queued.error()->kind, WorkErrorKind::PoolShutDown);
  EXPECT_EQ(reports, 1);
  // Only done is required of the running item, not a particular result.
  ASSERT_TRUE(running.done());
  // The pool object stays usable after shutdown; submitting gives a future that has already
  // failed.
  const WorkFuture later = pool->submit(item(test_support::TEST_ECHO));
  ASSERT_TRUE(later.failed());
  EXPECT_EQ(later.error()->kind, WorkErrorKind::PoolShutDown);
}

// The first item holds the only worker for 300 ms, long enough to cancel the second while it
// waits. The third then shows that the queue skips the cancelled one.
TEST_P(AnyPool, AnItemCancelledBeforeItStartsNeverRuns) {
  auto pool = make(1);
  const test_support::StartMarker started;
  const WorkFuture running = pool->submit(item(test_support::TEST_SLEEP, {300, started.path()}));
  const WorkFuture waiting = pool->submit(item(test_support::TEST_SLEEP, {8000}));
  const WorkFuture after = pool->submit(item(test_support::TEST_ECHO, {QStringLiteral("после")}));
  int reports = 0;
  waiting.add_done_callback([&](const WorkFuture&) { ++reports; });
  ASSERT_TRUE(started.wait());

  EXPECT_FALSE(running.cancel()) << "an item that runs goes on";
  // Cancelling reports by its return value whether it took effect. On success the future is
  // finished and its callbacks have run before the call returns, which the next two checks rely
  // on.
  ASSERT_TRUE(waiting.cancel());
  EXPECT_TRUE(waiting.done()) << "a cancelled item ends at once";
  EXPECT_EQ(reports, 1);
  ASSERT_TRUE(waiting.failed());
  EXPECT_EQ(waiting.error()->kind, WorkErrorKind::Cancelled);
  EXPECT_TRUE(waiting.cancelled());
  // A second cancel finds the item already finished and returns false.
  EXPECT_FALSE(waiting.cancel()) << "once";

  // The 8 s sleep never takes the only worker: the next item answers long before it would end.
  ASSERT_TRUE(wait_for(after, 4000));
  ASSERT_TRUE(after.value<QCborValue>());
  EXPECT_EQ(after.value<QCborValue>()->toArray(), QCborArray{QStringLiteral("после")});
  ASSERT_TRUE(wait_for(running));
  EXPECT_FALSE(running.failed());
  EXPECT_FALSE(running.cancelled());
  EXPECT_FALSE(after.cancel()) << "a finished item cannot be cancelled";
  // Still one: neither the second cancel nor the end of the other items reports the cancelled
  // future again.
  EXPECT_EQ(reports, 1);
  EXPECT_FALSE(pool->broken());
}

// Retiring differs from shutdown in what happens to running work: it completes with its result,
// while waiting items end as Cancelled. New submissions are refused in both cases.
TEST_P(AnyPool, ARetiredPoolFinishesWhatRunsAndCancelsWhatWaits) {
  auto pool = make(1);
  QTemporaryDir dir;
  const QString started = dir.filePath(QStringLiteral("started"));
  const WorkFuture running = pool->submit(item(test_support::TEST_SLEEP, {400, started}));
  const WorkFuture waiting = pool->submit(item(test_support::TEST_ECHO, {QStringLiteral("ждёт")}));
  // The sleeping item creates this file once it runs, so afterwards exactly one item is running
  // and one is waiting.
  ASSERT_TRUE(test_support::wait_until([&] { return QFileInfo::exists(started); }, 20000));

  int drained = 0;
  // Recorded inside the callback, because only there can it be seen whether the running item had
  // already finished when the pool drained.
  bool running_done_at_drain = false;
  pool->retire([&] {
    ++drained;
    running_done_at_drain = running.done();
  });
  // No waiting in between: the cancellation happens inside retire.
  ASSERT_TRUE(waiting.done()) << "what waits is cancelled at once";
  EXPECT_EQ(waiting.error()->kind, WorkErrorKind::Cancelled);
  EXPECT_FALSE(running.done()) << "what runs goes on";
  const WorkFuture later = pool->submit(item(test_support::TEST_ECHO));
  ASSERT_TRUE(later.failed()) << "no more work";
  EXPECT_EQ(later.error()->kind, WorkErrorKind::PoolShutDown);

  // The result is checked as well as the end, since a retired pool must not drop the answer of its
  // last item.
  ASSERT_TRUE(wait_for(running));
  ASSERT_FALSE(running.failed()) << running.error()->message.toStdString();
  ASSERT_NE(running.value<QCborValue>(), nullptr);
  EXPECT_TRUE(running.value<QCborValue>()->toBool()) << "its result arrives";
  // The drain callback may come after the future completes, so it gets a wait of its own.
  ASSERT_TRUE(test_support::wait_until([&] { return drained > 0; }, 20000));
  EXPECT_EQ(drained, 1);
  EXPECT_TRUE(running_done_at_drain);
  // Only the process pool has worker processes to look at; for the other kind the cast gives null
  // and the check is skipped.
  if (const auto* processes = dynamic_cast<const ProcessWorkerPool*>(pool.get())) {
    // The processes may end a little after the drain is reported, hence the polling.
    EXPECT_TRUE(test_support::wait_until([&] { return processes->worker_pids().empty(); }, 20000)) << "its workers end";
  }

  // A pool with nothing left drains at once.
  auto idle = make(1);
  int idle_drained = 0;
  idle->retire([&] { ++idle_drained; });
  // No event loop runs in between, so the callback must have been called before retire returned.
  EXPECT_EQ(idle_drained, 1);
}

// The last argument turns the names into test name suffixes, so they may contain only letters,
// digits and underscores. A new pool kind needs just one more entry here.
INSTANTIATE_TEST_SUITE_P(Pools, AnyPool,
                         ::testing::Values(PoolKind{"process", make_process_pool},
                                           PoolKind{"in_process", make_in_process_pool}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velkano::background
