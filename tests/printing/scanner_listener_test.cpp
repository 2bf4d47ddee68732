// The listener thread over the simulated keyboard and window: what it reports, when, and how it
// starts and stops.
#include "app/features/printing/scanner.h"
#include "app/platform/keyboard_input.h"
#include "tests/support/simulated_desktop.h"
#include "tests/support/wait.h"

#include <QSignalSpy>

#include <atomic>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace velkano::printing {
namespace {

using test_support::ru_zadar_client;
using test_support::ru_zadar_window;
using test_support::SimulatedKeyboard;
using test_support::SimulatedWindowsScope;
using test_support::wait_until;

// Runs a GlobalScannerListener over a simulated keyboard and desktop and checks the signals it
// emits. A fixture test puts a window in front, starts the listener, feeds it key events and then
// polls, since the keys are handled on the listener's own thread. The simulators are fixture
// members, so they outlive the listener that a test body creates. Spies keep counting for a whole
// test, which is why expectations compare running totals. The last test leaves the fixture out and
// starts a listener with no keyboard factory set.
struct ListenerFixture : ::testing::Test {
  SimulatedKeyboard keyboard;
  SimulatedWindowsScope desktop;

  // The last argument is the underline's length in pixels: 60 is over the 48 that the marker needs
  // at 96 dpi, while 0 in the next helper draws none. The window itself is the same in both, so
  // only the pixels tell the tabs apart.
  void acceptance_tab_in_front() { desktop.windows().show(ru_zadar_window(), ru_zadar_client(1280, 800, 96, 60)); }
  void other_tab_in_front() { desktop.windows().show(ru_zadar_window(), ru_zadar_client(1280, 800, 96, 0)); }

  // Starts the listener and waits until its reader runs.
  void start(GlobalScannerListener& listener) {
    listener.start();
    // A fatal assertion ends only this helper; the calling test would go on.
    ASSERT_TRUE(wait_until([&] { return keyboard.running_readers() == 1; }));
  }
};

TEST_F(ListenerFixture, ReportsCodesOnlyWhileTheAcceptanceTabIsInFront) {
  // The test counts the acceptance tests the listener runs, so that it knows when an Enter has
  // been handled also when nothing is reported.
  std::atomic<int> tests{0};
  // The empty second argument leaves the clock at its default; the third replaces the acceptance
  // test. The counter is atomic because the listener's thread raises it while this thread polls
  // it.
  GlobalScannerListener listener(nullptr, {}, [&] {
    ++tests;
    return is_wb_acceptance_foreground();
  });
  QSignalSpy scanned(&listener, &GlobalScannerListener::scanned);
  start(listener);

  struct Step {
    const char* name;
    std::function<void()> front;
    QString code;
    bool reported;
  };
  const std::vector<Step> steps = {
      {"acceptance tab", [&] { acceptance_tab_in_front(); }, QStringLiteral("AEmWAtIV"), true},
      {"another tab", [&] { other_tab_in_front(); }, QStringLiteral("11111"), false},
      {"nothing in front", [&] { desktop.windows().clear(); }, QStringLiteral("22222"), false},
      {"another program",
       [&] {
         auto window = ru_zadar_window();
         window.class_name = "Notepad";
         desktop.windows().show(window, ru_zadar_client(1280, 800, 96, 60));
       },
       QStringLiteral("33333"), false},
      {"acceptance tab again", [&] { acceptance_tab_in_front(); }, QStringLiteral("44444"), true},
  };
  // A running total, as the spy is never cleared: it ends at 2, and an extra signal from a silent
  // step would upset the later counts.
  int reported = 0;
  for (const Step& step : steps) {
    step.front();
    // An answer can be reused for 0.2 s while the window and last input stay equal. The first two
    // steps differ only in pixels, so without this the second could get the first one's answer.
    process_acceptance_cache().clear();
    const int before = tests.load();
    keyboard.scan(step.code);
    ASSERT_TRUE(wait_until([&] { return tests.load() == before + 1; })) << step.name;
    if (step.reported) {
      ++reported;
      ASSERT_TRUE(wait_until([&] { return scanned.count() == reported; })) << step.name;
      EXPECT_EQ(scanned.last().at(0).toString(), step.code) << step.name;
    }
  }
  // A code of four characters is not even tested.
  const int before = tests.load();
  // The acceptance tab is still in front from the last step, so a cached and a fresh answer agree
  // here.
  keyboard.scan(QStringLiteral("1234"));
  keyboard.scan(QStringLiteral("55555"));
  ASSERT_TRUE(wait_until([&] { return scanned.count() == reported + 1; }));
  // Once 55555 is reported, the Enter after 1234 has been handled too, so a single increment shows
  // that the short code stopped before the acceptance test.
  EXPECT_EQ(tests.load(), before + 1);
  EXPECT_EQ(scanned.last().at(0).toString(), QStringLiteral("55555"));
}

TEST_F(ListenerFixture, ShiftFromEitherKeyAndKeyUpsOfOtherKeys) {
  GlobalScannerListener listener;
  QSignalSpy scanned(&listener, &GlobalScannerListener::scanned);
  acceptance_tab_in_front();
  start(listener);
  // The keys give A, a, !, 9, 9. That is exactly the minimum of five characters, so one lost key
  // would mean no report at all, and one extra would change the text.
  keyboard.key(161, true);  // right Shift
  keyboard.tap(65);
  keyboard.key(161, false);
  keyboard.tap(65);
  keyboard.key(16, true);  // Shift
  keyboard.tap(49);
  keyboard.key(16, false);
  keyboard.key(50, false);  // a key-up alone types nothing
  keyboard.type(QStringLiteral("99"));
  keyboard.tap(13);
  ASSERT_TRUE(wait_until([&] { return scanned.count() == 1; }));
  EXPECT_EQ(scanned.at(0).at(0).toString(), QStringLiteral("Aa!99"));
}

TEST_F(ListenerFixture, TimeSinceTheLastKey) {
  double now = 1000;
  // The second argument is the clock, in seconds, so time moves only when the test changes the
  // variable.
  GlobalScannerListener listener(nullptr, [&] { return now; });
  EXPECT_EQ(listener.seconds_since_last_key(), std::numeric_limits<double>::infinity());
  start(listener);
  // Shift keys do not count as keys.
  keyboard.key(160, true);
  keyboard.key(160, false);
  keyboard.tap(112);  // F1: no character, but a key-down
  // The value is infinite until a key arrives, so any finite bound detects the first one. F1 goes
  // down at 1000 and the clock still reads 1000, hence 0, then 0.25 after the step.
  ASSERT_TRUE(wait_until([&] { return listener.seconds_since_last_key() < 1e9; }));
  EXPECT_EQ(listener.seconds_since_last_key(), 0);
  now += 0.25;
  EXPECT_DOUBLE_EQ(listener.seconds_since_last_key(), 0.25);
}

TEST_F(ListenerFixture, SetUpFailuresAreReportedAndTheListenerCanStartAgain) {
  using Stage = platform::KeyboardFailure::Stage;
  const std::vector<std::pair<platform::KeyboardFailure, QString>> cases = {
      {{Stage::Unsupported, 0}, QStringLiteral("Глобальное считывание доступно только в Windows")},
      {{Stage::ClassRegistration, 1410}, QStringLiteral("Не удалось зарегистрировать приём сканера (Windows: 1410)")},
      {{Stage::WindowCreation, 8}, QStringLiteral("Не удалось открыть канал сканера (Windows: 8)")},
      {{Stage::DeviceRegistration, 87}, QStringLiteral("Не удалось подключиться к сканеру (Windows: 87)")},
  };
  GlobalScannerListener listener;
  QSignalSpy failed(&listener, &GlobalScannerListener::failed);
  QSignalSpy listening(&listener, &GlobalScannerListener::listening);
  for (const auto& [failure, message] : cases) {
    keyboard.fail_next_runs(failure);
    const int before = static_cast<int>(failed.count());
    listener.start();
    ASSERT_TRUE(wait_until([&] { return failed.count() == before + 1; })) << message.toStdString();
    EXPECT_EQ(failed.last().at(0).toString(), message);
    // The thread must have ended before the next round, because QThread's start() does nothing
    // while the thread runs.
    ASSERT_TRUE(listener.wait(5000));
  }
  EXPECT_EQ(listening.count(), 0) << "a failed start never says it reads the keyboards";
  // A start that reads the keyboards says so once, before its first code.
  keyboard.fail_next_runs(std::nullopt);
  acceptance_tab_in_front();
  QSignalSpy scanned(&listener, &GlobalScannerListener::scanned);
  std::vector<const char*> order;
  // Queued to this thread, in the order emitted.
  QObject::connect(&listener, &GlobalScannerListener::listening, &listener, [&] { order.push_back("listening"); });
  QObject::connect(&listener, &GlobalScannerListener::scanned, &listener, [&] { order.push_back("scanned"); });
  process_acceptance_cache().clear();
  start(listener);
  keyboard.scan(QStringLiteral("98765"));
  // The spy and the two lambdas record separately, so both are awaited before the order is
  // compared.
  ASSERT_TRUE(wait_until([&] { return scanned.count() == 1 && order.size() == 2; }));
  EXPECT_EQ(listening.count(), 1);
  EXPECT_EQ(order, (std::vector<const char*>{"listening", "scanned"}));
  EXPECT_EQ(failed.count(), static_cast<qsizetype>(cases.size()));
  listener.stop();
  EXPECT_FALSE(listener.isRunning());
}

TEST_F(ListenerFixture, StopEndsTheThreadAlsoBeforeItReadsAndDropsThePartialCode) {
  GlobalScannerListener listener;
  QSignalSpy scanned(&listener, &GlobalScannerListener::scanned);
  acceptance_tab_in_front();
  listener.start();
  // There is no wait in between, so stop() has to work at whatever point the thread has reached.
  listener.stop();  // possibly before the thread reached its loop
  EXPECT_FALSE(listener.isRunning());

  start(listener);
  keyboard.type(QStringLiteral("12345"));
  // A finite time proves that at least one key was handled, so stop() meets a partly filled
  // buffer.
  ASSERT_TRUE(wait_until([&] { return listener.seconds_since_last_key() < 1e9; }));
  listener.stop();
  EXPECT_FALSE(listener.isRunning());
  EXPECT_EQ(keyboard.running_readers(), 0);
  // The next run starts with an empty buffer: the Enter alone reports nothing, a new code does.
  start(listener);
  keyboard.tap(13);
  keyboard.scan(QStringLiteral("67890"));
  ASSERT_TRUE(wait_until([&] { return scanned.count() == 1; }));
  // Had the old characters survived, the lone Enter would have completed 12345 and that would be
  // the first report.
  EXPECT_EQ(scanned.at(0).at(0).toString(), QStringLiteral("67890"));
}

TEST(ListenerOnThisSystem, FailsAtOnceWithItsMessage) {
  // An empty factory leaves no simulated keyboard, and the start must fail with the same text as
  // the Unsupported stage above.
  platform::set_keyboard_input_factory({});
  GlobalScannerListener listener;
  QSignalSpy failed(&listener, &GlobalScannerListener::failed);
  listener.start();
  ASSERT_TRUE(wait_until([&] { return failed.count() == 1; }));
  EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("Глобальное считывание доступно только в Windows"));
}

}  // namespace
}  // namespace velkano::printing
