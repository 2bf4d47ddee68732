/*
 * Checks how many workers are chosen for a processor count, and which tuning steps run before Qt
 * starts. The processor count can be pinned, which affects later calls in the same process, so the
 * test that pins it ends by resetting it. The tuning steps are passed in as functions, which lets
 * the tests record their order or make one throw without touching the system's priorities.
 */
#include "app/services/frame_pacing.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velkano::frame_pacing;

TEST(PoolSizes, FollowTheProcessorCount) {
  struct Case {
    std::optional<int> processors;
    int qt, image, process;
  };
  // Zero and unknown counts get the smallest sizes, as do 2 and 4 processors. The sizes are larger
  // at 6 and again at 12, and 64 gives no more than 12.
  const std::vector<Case> cases = {
      {std::nullopt, 3, 2, 1}, {0, 3, 2, 1},  {2, 3, 2, 1}, {4, 3, 2, 1}, {6, 4, 3, 2}, {8, 4, 3, 2},
      {12, 6, 4, 2},           {64, 6, 4, 2},
  };
  for (const auto& c : cases) {
    const std::string label = c.processors ? std::to_string(*c.processors) : "unknown";
    EXPECT_EQ(recommended_qt_workers(c.processors), c.qt) << label;
    EXPECT_EQ(recommended_image_workers(c.processors), c.image) << label;
    EXPECT_EQ(recommended_process_workers(c.processors), c.process) << label;
  }
}

TEST(PoolSizes, ConfigureQtSizesTheGlobalPoolFromThePinnedCount) {
  set_logical_processor_count_for_testing(std::optional<int>(12));
  configure_qt_60fps(QCoreApplication::instance());
  EXPECT_EQ(QThreadPool::globalInstance()->maxThreadCount(), 6);
  // Qt takes a negative expiry time to mean that idle pool threads are kept and never end.
  EXPECT_EQ(QThreadPool::globalInstance()->expiryTimeout(), -1);
  // An empty std::optional<int> gives 3 workers, the same as the unknown row in the table above.
  set_logical_processor_count_for_testing(std::optional<int>());
  EXPECT_EQ(recommended_qt_workers(), 3);
  set_logical_processor_count_for_testing(std::nullopt);
}

TEST(PreQtTuning, RunsTheWindowsStepsInOrder) {
  struct Case {
    bool available;
    bool timer_ok;
    std::vector<std::string> calls;
  };
  // The end of the timer resolution is registered only if its begin succeeded; the other steps do
  // not depend on it. Where tuning is not available, none of them is called.
  const std::vector<Case> cases = {
      {true, true, {"begin", "register_end", "process", "thread", "throttling"}},
      {true, false, {"begin", "process", "thread", "throttling"}},
      {false, true, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> calls;
    ProcessTuning tuning;
    tuning.available = c.available;
    tuning.begin_timer_resolution = [&] {
      calls.push_back("begin");
      return c.timer_ok;
    };
    tuning.register_timer_resolution_end = [&] { calls.push_back("register_end"); };
    // This step and the next two report failure, and the expected lists still hold all three, so
    // one failure must not stop the rest.
    tuning.raise_process_priority = [&] {
      calls.push_back("process");
      return false;
    };
    tuning.raise_thread_priority = [&] {
      calls.push_back("thread");
      return false;
    };
    tuning.disable_power_throttling = [&] {
      calls.push_back("throttling");
      return false;
    };
    configure_pre_qt_60fps(tuning);
    EXPECT_EQ(calls, c.calls);
  }
  // The attribute belongs to the whole application, so it stays set once one of the runs above has
  // set it.
  EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents));
}

TEST(PreQtTuning, AFunctionThatCannotBeLoadedNeverEscapes) {
  ProcessTuning tuning;
  tuning.available = true;
  // The return type is written out because a lambda that only throws would otherwise be deduced to
  // return void.
  tuning.begin_timer_resolution = []() -> bool { throw std::runtime_error("winmm missing"); };
  EXPECT_NO_THROW(configure_pre_qt_60fps(tuning));
}
