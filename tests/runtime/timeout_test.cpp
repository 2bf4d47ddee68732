// The real time-out behind the seam: it ends once and no sooner than its length, a stop or a new
// start replaces what was waiting, and the callback may start the wait again.
#include "app/runtime/timeout.h"
#include "tests/support/wait.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace velkano::runtime {
namespace {

using test_support::run_timers_due_within;
using test_support::wait_until;

TEST(TimerTimeout, EndsOnceNoSoonerThanItsLength) {
  const std::unique_ptr<Timeout> timeout = make_timer_timeout(120);
  EXPECT_EQ(timeout->interval_ms(), 120);
  EXPECT_FALSE(timeout->active());
  int ended = 0;
  qint64 ended_at = 0;
  QElapsedTimer clock;
  clock.start();
  timeout->start([&] {
    ++ended;
    ended_at = clock.elapsed();
  });
  EXPECT_TRUE(timeout->active());
  ASSERT_TRUE(wait_until([&] { return ended > 0; }, 60000));
  EXPECT_GE(ended_at, 120);
  EXPECT_FALSE(timeout->active());
  ASSERT_TRUE(run_timers_due_within(240));
  EXPECT_EQ(ended, 1);
}

TEST(TimerTimeout, AStopOrANewStartReplacesTheWait) {
  const std::unique_ptr<Timeout> timeout = make_timer_timeout(20);
  int first = 0;
  int second = 0;
  timeout->start([&] { ++first; });
  timeout->stop();
  EXPECT_FALSE(timeout->active());
  ASSERT_TRUE(run_timers_due_within(60));
  EXPECT_EQ(first, 0) << "a stopped wait ends nothing";

  timeout->start([&] { ++first; });
  timeout->start([&] { ++second; });
  ASSERT_TRUE(wait_until([&] { return second > 0; }, 60000));
  ASSERT_TRUE(run_timers_due_within(60));
  EXPECT_EQ(first, 0) << "the later start's callback replaced the earlier one";
  EXPECT_EQ(second, 1);

  // The callback may start the next wait.
  int rounds = 0;
  std::function<void()> again = [&] {
    if (++rounds < 3) timeout->start(again);
  };
  timeout->start(again);
  ASSERT_TRUE(wait_until([&] { return rounds == 3; }, 60000));
  EXPECT_FALSE(timeout->active());
}

}  // namespace
}  // namespace velkano::runtime
