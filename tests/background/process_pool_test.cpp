// What only worker processes do: start on demand, lowered priority, death of a worker, shutdown
// and death of the parent.
#include "app/services/background/process_pool.h"
#include "app/services/background/work_functions.h"
#include "app/services/background/worker_loop.h"
#include "tests/support/pool_test_support.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>

#ifndef VELKANO_EXECUTABLE
#define VELKANO_EXECUTABLE ""
#endif

namespace velkano::background {
namespace {

using test_support::process_alive;
using test_support::wait_for;

// Registers the test functions in this process and builds pools whose workers are the test host
// program. A test passes another program when the program itself is under test.
class ProcessPool : public ::testing::Test {
 protected:
  void SetUp() override { test_support::register_test_work_functions(); }
  static std::unique_ptr<ProcessWorkerPool> make(int size, QString program = test_support::test_worker_host_path()) {
    ProcessPoolOptions options;
    options.program = std::move(program);
    options.size = size;
    return std::make_unique<ProcessWorkerPool>(options);
  }
};

WorkItem item(const char* name, QCborArray args = {}) { return WorkItem{QString::fromLatin1(name), std::move(args)}; }

// Polls every 10 ms. The process is checked before the deadline, so one that ends during the last
// pause still counts as gone.
bool wait_until_gone(qint64 pid, int timeout_ms = 10000) {
  QDeadlineTimer deadline(timeout_ms);
  while (process_alive(pid)) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(10);
  }
  return true;
}

// Expects the future of an item that answers with its own process id. EXPECT is used because an
// ASSERT can only stand in a function returning void; -1 stands for no value, so callers check for
// a positive id before they use it.
qint64 worker_pid_of(const WorkFuture& future) {
  EXPECT_TRUE(wait_for(future));
  const QCborValue* pid = future.value<QCborValue>();
  return pid ? pid->toInteger() : -1;
}

// A new pool has no processes. One item is enough to start both workers, not just the one that
// runs it.
TEST_F(ProcessPool, TheFirstItemStartsEveryWorker) {
  auto pool = make(2);
  EXPECT_TRUE(pool->worker_pids().empty());
  const WorkFuture warm = pool->submit(warm_process_item());
  ASSERT_TRUE(wait_for(warm));
  ASSERT_TRUE(warm.value<bool>());
  EXPECT_TRUE(*warm.value<bool>());
  EXPECT_EQ(pool->worker_pids().size(), 2u);
  // Never more items at once than workers: six items, at most two processes.
  std::vector<WorkFuture> futures;
  for (int i = 0; i < 6; ++i) futures.push_back(pool->submit(item(test_support::TEST_PID)));
  QSet<qint64> pids;
  for (const WorkFuture& f : futures) pids.insert(worker_pid_of(f));
  // An upper bound only: a quick worker may answer several of the six items, or all of them.
  EXPECT_LE(pids.size(), 2);
  EXPECT_LE(pool->worker_pids().size(), 2u);
}

TEST_F(ProcessPool, WorkersRunAtLoweredPriority) {
  // getpriority can return -1 as a real priority, so only errno tells an error from a value, and
  // it has to be cleared before the call.
  errno = 0;
  const int own = ::getpriority(PRIO_PROCESS, 0);
  auto pool = make(1);
  const qint64 pid = worker_pid_of(pool->submit(item(test_support::TEST_PID)));
  ASSERT_GT(pid, 0);
  errno = 0;
  const int worker = ::getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
  ASSERT_EQ(errno, 0);
  // Workers are five steps nicer than their parent, limited to 19, the lowest priority. A parent
  // at 0 gives 5; a parent at 16 gives 19 and not 21.
  EXPECT_EQ(worker, std::min(own + 5, 19));
}

// With a single worker both items use the same channel, one after the other. Output that leaked
// into it from the first item would spoil the answer of the second, so the echo is the real check.
TEST_F(ProcessPool, StrayOutputOfWorkDoesNotBreakTheChannel) {
  auto pool = make(1);
  const WorkFuture stray = pool->submit(item(test_support::TEST_STRAY_OUTPUT));
  const WorkFuture after = pool->submit(item(test_support::TEST_ECHO, {QStringLiteral("ok")}));
  ASSERT_TRUE(wait_for(stray) && wait_for(after));
  EXPECT_FALSE(stray.failed());
  ASSERT_FALSE(after.failed());
  EXPECT_EQ(after.value<QCborValue>()->toArray(), QCborArray{QStringLiteral("ok")});
  EXPECT_FALSE(pool->broken());
}

// A worker that is killed, or ends in the middle of an item, fails that item, every queued
// item and every later submission; the pool is broken.
TEST_F(ProcessPool, ADeadWorkerBreaksThePool) {
  // Both deaths must look the same from outside. Killed ends the worker by a signal while it
  // sleeps; ExitsMidItem lets the item itself end the process with code 7.
  enum class Death { Killed, ExitsMidItem };
  for (const Death death : {Death::Killed, Death::ExitsMidItem}) {
    auto pool = make(1);
    // The id is fetched by an earlier item, so the worker is known and running before it has to
    // die.
    const qint64 pid = worker_pid_of(pool->submit(item(test_support::TEST_PID)));
    ASSERT_GT(pid, 0);
    const test_support::StartMarker started;
    const WorkFuture running = death == Death::Killed
                                   ? pool->submit(item(test_support::TEST_SLEEP, {10000, started.path()}))
                                   : pool->submit(item(test_support::TEST_EXIT, {7}));
    // The only worker is taken by the item before, so this one is still waiting when the worker
    // dies.
    const WorkFuture queued = pool->submit(item(test_support::TEST_ECHO));
    if (death == Death::Killed) {
      // The signal may only be sent once the item has begun. A worker killed earlier would not be
      // dying in the middle of an item.
      ASSERT_TRUE(started.wait());
      ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    }
    ASSERT_TRUE(wait_for(running) && wait_for(queued));
    ASSERT_TRUE(running.failed());
    // The error kinds separate the item that was lost with its worker from those that never got
    // one: WorkerDied for the running item, PoolBroken for the queued and later ones.
    EXPECT_EQ(running.error()->kind, WorkErrorKind::WorkerDied);
    ASSERT_TRUE(queued.failed());
    EXPECT_EQ(queued.error()->kind, WorkErrorKind::PoolBroken);
    EXPECT_TRUE(pool->broken());
    const WorkFuture later = pool->submit(warm_process_item());
    // Checked without waiting: a broken pool has to hand back a future that has already failed.
    ASSERT_TRUE(later.failed());
    EXPECT_EQ(later.error()->kind, WorkErrorKind::PoolBroken);
    EXPECT_TRUE(wait_until_gone(pid));
  }
}

// A program that does not exist is reported through the future of the first item, with the same
// kind as a worker that died while working.
TEST_F(ProcessPool, AWorkerThatCannotStartBreaksThePool) {
  auto pool = make(1, QStringLiteral("/nonexistent/velkano-worker"));
  const WorkFuture future = pool->submit(warm_process_item());
  ASSERT_TRUE(wait_for(future));
  ASSERT_TRUE(future.failed());
  EXPECT_EQ(future.error()->kind, WorkErrorKind::WorkerDied);
  EXPECT_TRUE(pool->broken());
}

TEST_F(ProcessPool, ShutdownLeavesNoWorkerProcess) {
  auto pool = make(2);
  // Each item has its own marker. Seeing both means both workers are busy at once, so the shutdown
  // meets two running items and not one running and one queued.
  const test_support::StartMarker a_started;
  const test_support::StartMarker b_started;
  const WorkFuture a = pool->submit(item(test_support::TEST_SLEEP, {10000, a_started.path()}));
  const WorkFuture b = pool->submit(item(test_support::TEST_SLEEP, {10000, b_started.path()}));
  ASSERT_TRUE(a_started.wait() && b_started.wait()) << "both items run, one in each worker";
  // The ids are copied now because the pool lists none after the shutdown.
  const std::vector<qint64> pids = pool->worker_pids();
  ASSERT_EQ(pids.size(), 2u);
  pool->shutdown();
  // No polling here: the processes must be gone by the time shutdown returns.
  for (const qint64 pid : pids) EXPECT_FALSE(process_alive(pid)) << pid;
  EXPECT_TRUE(pool->worker_pids().empty());
  for (const WorkFuture& f : {a, b}) {
    ASSERT_TRUE(f.failed());
    EXPECT_EQ(f.error()->kind, WorkErrorKind::PoolShutDown);
  }
}

// A worker that neither its closed input nor its termination ends is given a quarter of a second
// and then killed; the shutdown neither leaves it running nor kills it before that.
TEST_F(ProcessPool, ShutdownKillsAStuckWorkerAQuarterSecondAfterTerminatingIt) {
  // One worker runs an item that does not react to a normal end. The marker proves it has reached
  // that state, otherwise the worker might still end politely and the time measured would mean
  // nothing.
  auto pool = make(1);
  const test_support::StartMarker stuck;
  const WorkFuture item_future = pool->submit(item(test_support::TEST_STUCK, {stuck.path()}));
  ASSERT_TRUE(stuck.wait()) << "the worker is stuck";
  ASSERT_EQ(pool->worker_pids().size(), 1u);
  const qint64 pid = pool->worker_pids().front();
  ASSERT_TRUE(process_alive(pid));

  QElapsedTimer shutdown;
  shutdown.start();
  pool->shutdown();
  // Only the lower limit is checked, since a loaded machine may take longer.
  EXPECT_GE(shutdown.elapsed(), 250) << "killed before its quarter of a second";
  EXPECT_FALSE(process_alive(pid)) << "the stuck worker outlived the shutdown";
  ASSERT_TRUE(item_future.failed());
  EXPECT_EQ(item_future.error()->kind, WorkErrorKind::PoolShutDown);
}

// Three processes take part: this test, a host that acts as the parent, and the worker of that
// host. The host prints the id of its worker as a line on standard output.
TEST_F(ProcessPool, AWorkerWhoseParentDiesEnds) {
  QProcess parent;
  // Messages of the host on standard error go to the output of the test, which leaves standard
  // output for the id alone.
  parent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  parent.start(test_support::test_worker_host_path(), {QString::fromLatin1(test_support::ORPHAN_PARENT_ARG)});
  ASSERT_TRUE(parent.waitForStarted(10000));
  QByteArray line;
  QDeadlineTimer deadline(20000);
  // The line may arrive in pieces, so output is gathered until a newline is seen or 20 seconds
  // have passed.
  while (!line.contains('\n') && !deadline.hasExpired()) {
    parent.waitForReadyRead(200);
    line += parent.readAllStandardOutput();
  }
  // Empty or non-numeric text converts to 0, which the next assert rejects along with its text.
  const qint64 worker = line.trimmed().toLongLong();
  ASSERT_GT(worker, 0) << line.toStdString();
  ASSERT_TRUE(process_alive(worker));
  // A hard kill gives the parent no chance to stop its worker, so the worker has to notice the
  // loss by itself.
  parent.kill();
  ASSERT_TRUE(parent.waitForFinished(10000));
  // Nobody waits for the worker now, so its end is polled for.
  EXPECT_TRUE(wait_until_gone(worker));
}

// Runs the warm item in the real executable instead of the test host, then checks that its worker
// has the lowered priority too.
TEST_F(ProcessPool, TheProgramItselfRunsAsWorker) {
  const QString program = QString::fromUtf8(VELKANO_EXECUTABLE);
  ASSERT_FALSE(program.isEmpty());
  auto pool = make(1, program);
  const WorkFuture warm = pool->submit(warm_process_item());
  ASSERT_TRUE(wait_for(warm));
  ASSERT_FALSE(warm.failed()) << warm.error()->message.toStdString();
  ASSERT_TRUE(warm.value<bool>());
  EXPECT_TRUE(*warm.value<bool>());
  ASSERT_EQ(pool->worker_pids().size(), 1u);
  errno = 0;
  const int own = ::getpriority(PRIO_PROCESS, 0);
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(pool->worker_pids().front())), std::min(own + 5, 19));
  // The program knows no test functions.
  const WorkFuture unknown = pool->submit(item(test_support::TEST_PID));
  ASSERT_TRUE(wait_for(unknown));
  ASSERT_TRUE(unknown.failed());
  // The functions registered by SetUp exist in this process only, so the name is unknown in the
  // program's worker, which says so instead of dying.
  EXPECT_EQ(unknown.error()->kind, WorkErrorKind::UnknownWork);
}

}  // namespace
}  // namespace velkano::background
