/*
 * Checks that one holder at a time owns a claim and that later starts can reach it, both inside
 * one process and against a probe process that is killed. Parties compete only because they are
 * given the same key and channel, so each test makes one fresh pair and hands it to everyone
 * involved. The holder claims first and listens next, and only then is a notification expected to
 * succeed.
 */
#include "app/shell/single_instance.h"
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QUuid>

#include <gtest/gtest.h>

using velkano::shell::SingleInstance;
using velkano::test_support::wait_for_output;

namespace {

// Names of our own, so tests running side by side never meet the program or each other.
struct Names {
  QString key = QStringLiteral("VelkanoTest_") + QUuid::createUuid().toString(QUuid::Id128);
  QString channel = QStringLiteral("VelkanoTestChannel_") + QUuid::createUuid().toString(QUuid::Id128);
};

// Returns once the process runs, which is earlier than its claim; callers wait for its "claimed"
// line before competing with it.
void start_probe(QProcess& probe, const Names& names) {
  probe.start(QStringLiteral(VELKANO_INSTANCE_PROBE), {names.key, names.channel});
  ASSERT_TRUE(probe.waitForStarted());
}

}  // namespace

TEST(SingleInstance, SecondClaimInTheSameProcessIsRefused) {
  Names names;
  // Constructing an object claims nothing, so both can exist before the first claim is made.
  SingleInstance first(nullptr, names.key, names.channel);
  SingleInstance second(nullptr, names.key, names.channel);
  EXPECT_TRUE(first.claim());
  EXPECT_FALSE(second.claim());
  EXPECT_TRUE(first.holds_claim()) << "the probe must not take the live claim away";
  first.release();
  EXPECT_TRUE(second.claim()) << "a released claim can be taken";
}

TEST(SingleInstance, AnyConnectionIsAnActivationRequest) {
  Names names;
  SingleInstance first(nullptr, names.key, names.channel);
  ASSERT_TRUE(first.claim());
  ASSERT_TRUE(first.listen());
  QSignalSpy spy(&first, &SingleInstance::activation_requested);

  EXPECT_TRUE(SingleInstance::notify_running_instance(names.channel));
  // The wait runs this thread's event loop, and succeeds only if the signal arrives during it.
  EXPECT_TRUE(spy.wait(3000));
  EXPECT_EQ(spy.count(), 1);

  // A connection that sends nothing still brings the window forward.
  QLocalSocket silent;
  silent.connectToServer(names.channel);
  ASSERT_TRUE(silent.waitForConnected(1000));
  EXPECT_TRUE(spy.wait(3000));
  // The spy keeps counting from the first request, so 2 means exactly one more.
  EXPECT_EQ(spy.count(), 2);
}

TEST(SingleInstance, NotifyGivesUpWhenNobodyListens) {
  Names names;
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(SingleInstance::notify_running_instance(names.channel));
  // Four pauses of 80 ms make at least 320 ms; no upper limit is set, as a loaded machine may take
  // longer.
  EXPECT_GE(timer.elapsed(), 4 * 80) << "four attempts, each followed by its 80 ms pause";
}

TEST(SingleInstance, RunningInstanceInAnotherProcessKeepsItsClaimAndIsActivated) {
  Names names;
  QProcess probe;
  start_probe(probe, names);
  ASSERT_TRUE(wait_for_output(probe, "claimed"));

  SingleInstance second(nullptr, names.key, names.channel);
  EXPECT_FALSE(second.claim());
  EXPECT_TRUE(SingleInstance::notify_running_instance(names.channel));
  EXPECT_TRUE(wait_for_output(probe, "activated"));
  probe.kill();
  probe.waitForFinished();
  EXPECT_TRUE(second.claim()) << "and the killed holder's segment is removed again on release";
}

TEST(SingleInstance, ClaimLeftByAKilledInstanceIsReclaimed) {
  Names names;
  QProcess probe;
  start_probe(probe, names);
  ASSERT_TRUE(wait_for_output(probe, "claimed"));
  probe.kill();  // SIGKILL: no destructor runs, the segment and the socket file stay behind
  ASSERT_TRUE(probe.waitForFinished());

  // The killed probe's names are used again on purpose: with fresh ones there would be no
  // leftovers to meet.
  SingleInstance next(nullptr, names.key, names.channel);
  EXPECT_TRUE(next.claim());
  EXPECT_TRUE(next.listen()) << "the stale channel is removed before listening";
}
