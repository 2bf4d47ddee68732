// The autoprint engine over a fixture database that a writer changes, with a fake monotonic
// clock, a simulated keyboard and a recording print road.
#include "app/config/config.h"
#include "app/data/db/consistent_read.h"
#include "app/features/printing/cell_autoprint.h"
#include "app/features/printing/scanner.h"
#include "app/features/printing/sticker_code.h"
#include "app/platform/keyboard_input.h"
#include "tests/support/fixture_db.h"
#include "tests/support/live_db.h"
#include "tests/support/read_seams.h"
#include "tests/support/simulated_desktop.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

namespace velkano::printing {
namespace {

using test_support::FixtureDb;
using test_support::FixtureRow;
using test_support::LiveDbFolder;
using test_support::wait_until;

const QString kGoodsReady = QStringLiteral("GOODS_READY");

// Labels "printed" on the print thread, in order; cells in `failing` fail; while `hold` is set
// every job waits until it is released.
class RecordingPrinter {
 public:
  void print(const QString& cell, const PrintTarget& target) {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return !hold_; });
    if (failing_.count(cell) != 0) throw std::runtime_error("printer /dev/usb/lp0 is offline");
    printed_.push_back(cell);
    targets_.push_back(target);
  }
  QStringList printed() const {
    std::lock_guard lock(mutex_);
    return printed_;
  }
  std::vector<PrintTarget> targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
  }
  void fail(const QString& cell) {
    std::lock_guard lock(mutex_);
    failing_.insert(cell);
  }
  void hold(bool on) {
    {
      std::lock_guard lock(mutex_);
      hold_ = on;
    }
    released_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  QStringList printed_;
  std::vector<PrintTarget> targets_;
  std::set<QString> failing_;
  bool hold_ = false;
};

struct EngineFixture : ::testing::Test {
  LiveDbFolder live;
  std::unique_ptr<FixtureDb> db = std::make_unique<FixtureDb>(live.live_path());
  test_support::SimulatedKeyboard keyboard;
  std::atomic<double> clock{1000.0};
  std::atomic<double> since_last_key{10.0};
  RecordingPrinter printer;
  std::vector<AutoprintStatus> statuses;
  QStringList toasts;
  std::unique_ptr<CellAutoprintEngine> engine;

  // `poll_ms` 0: the test ticks the poll itself.
  void make_engine(int poll_ms = 30, int restore_ms = CellAutoprintEngine::STATUS_RESTORE_MS) {
    CellAutoprintDeps deps;
    deps.status_restore_ms = restore_ms;
    deps.clock = [this] { return clock.load(); };
    deps.seconds_since_last_key = [this] { return since_last_key.load(); };
    deps.print_cell = [this](const QString& cell, const PrintTarget& target) { printer.print(cell, target); };
    deps.print_target = [] { return PrintTarget{QStringLiteral("XP-365B"), 58, 40}; };
    deps.toast = [this](const QString& text) { toasts << text; };
    deps.poll_interval_ms = poll_ms;
    engine = std::make_unique<CellAutoprintEngine>(std::move(deps));
    QObject::connect(engine.get(), &CellAutoprintEngine::status_changed,
                     [this](const QString& m, const QString& t, const QString& d) {
                       statuses.push_back({m, t, d});
                     });
  }

  // On, with the first read applied and the listener's start answered.
  void switch_on() {
    engine->_set_monitoring(true);
    ASSERT_TRUE(wait_until([&] {
      return engine->monitor_ready() && engine->scanner_state() != CellAutoprintEngine::ScannerState::Starting;
    }));
  }

  // RU Zadar gives the item its cell: the row of the scanned code arrives with it.
  void assign(const QString& cell, const QString& scanned, std::int64_t accepted = 1700000000) {
    db->insert("goods_in_pick_dudov",
               {{"cell", cell}, {"scanned_code", scanned}, {"status", kGoodsReady}, {"accepted_at", accepted}});
  }

  bool seen(const AutoprintStatus& status) const {
    return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
  }

  // Ticks the poll until its lookup has reported.
  void tick_and_settle() {
    engine->_poll_pending_arrivals();
    ASSERT_TRUE(wait_until([&] { return !engine->lookup_in_flight(); }));
  }
};

// Holds every lookup on the database thread right after its read until the gate opens, so that a
// test decides what happens while a lookup is in flight.
class ReadGate {
 public:
  ReadGate() {
    db::set_after_read_hook([state = state_] {
      std::unique_lock lock(state->mutex);
      ++state->held;
      state->opened.wait(lock, [&] { return state->open; });
    });
  }
  ~ReadGate() {
    open();
    db::set_after_read_hook({});
  }
  ReadGate(const ReadGate&) = delete;
  ReadGate& operator=(const ReadGate&) = delete;

  void open() {
    std::lock_guard lock(state_->mutex);
    state_->open = true;
    state_->opened.notify_all();
  }
  // Reads that reached the gate so far.
  int held() const {
    std::lock_guard lock(state_->mutex);
    return state_->held;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    int held = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

const AutoprintStatus kOffStatus{"off", "Автопечать выключена", "Включите переключатель, чтобы начать отслеживание"};
const AutoprintStatus kConnectingStatus{"connecting", "Подключаюсь к WB",
                                        "Проверяю данные и готовлю безопасную автопечать"};
const AutoprintStatus kSyncStatus{"connecting", "Синхронизация с WB",
                                  "Приёмку можно продолжать — подключусь автоматически"};
const AutoprintStatus kReadyStatus{"ready", "Готово к приёмке", "Сканируйте товары — ячейки будут печататься сразу"};
const AutoprintStatus kWaitingStatus{"waiting", "Товар отсканирован", "Жду, пока WB назначит ему ячейку"};
const AutoprintStatus kUpdatingStatus{"waiting", "WB обновляет данные",
                                      "Приёмку можно продолжать — повторю проверку автоматически"};

const AutoprintStatus kScannerFailedStatus{"waiting", "Проверяю подключение сканера",
                                           "Не удалось подключиться к сканеру (Windows: 5)"};
const platform::KeyboardFailure kDeviceRegistrationFailure{platform::KeyboardFailure::Stage::DeviceRegistration, 5};

AutoprintStatus printing_status(const QString& cell) {
  return {"printing", QStringLiteral("Печатаю ячейку %1").arg(cell), "Задание отправлено на принтер"};
}
AutoprintStatus printed_status(const QString& title, bool more) {
  return {"success", title, more ? "Следующая этикетка уже в очереди" : "Готово к следующему товару"};
}

TEST_F(EngineFixture, AScanWaitsAndPrintsWhenTheCellIsAssigned) {
  make_engine();
  EXPECT_EQ(engine->status(), kOffStatus);
  switch_on();
  EXPECT_EQ(engine->status(), kReadyStatus);
  EXPECT_TRUE(seen(kConnectingStatus));

  engine->_on_scanner_code(QStringLiteral("AEmWAtIV"));
  EXPECT_EQ(engine->status(), kWaitingStatus);
  EXPECT_EQ(engine->pending_scans().size(), 1u);

  assign(QStringLiteral("A-17"), QStringLiteral("AEmWAtIV"));
  ASSERT_TRUE(wait_until([&] { return printer.printed().size() == 1; }));
  EXPECT_EQ(printer.printed(), QStringList{"A-17"});
  EXPECT_EQ(printer.targets().front().printer, std::optional<QString>(QStringLiteral("XP-365B")));
  ASSERT_TRUE(wait_until([&] { return engine->outstanding_prints() == 0; }));
  EXPECT_EQ(engine->status(), printed_status("Ячейка A-17 напечатана повторно", false));
  EXPECT_TRUE(seen(printing_status("A-17")));
  EXPECT_EQ(toasts, QStringList{"Ячейка A-17 добавлена в очередь печати"});
  EXPECT_TRUE(engine->pending_scans().empty());
  EXPECT_GE(engine->targeted_lookups_started(), 1);
  // After 1800 ms the ready text returns.
  ASSERT_TRUE(wait_until([&] { return engine->status() == kReadyStatus; }));
}

TEST_F(EngineFixture, TwoScansGiveTwoLabelsInScanOrder) {
  make_engine();
  switch_on();
  engine->_on_scanner_code(QStringLiteral("FIRST-1"));
  engine->_on_scanner_code(QStringLiteral("SECOND-2"));
  // The same item twice before its cell is known prints two labels (the second scan came through
  // a keyboard with Caps Lock on).
  engine->_on_scanner_code(QStringLiteral("first-1"));
  db->begin();
  assign(QStringLiteral("8"), QStringLiteral("SECOND-2"));
  assign(QStringLiteral("7"), QStringLiteral("FIRST-1"));
  db->commit();
  ASSERT_TRUE(wait_until([&] { return printer.printed().size() == 3; }));
  EXPECT_EQ(printer.printed(), (QStringList{"7", "8", "7"}));
  ASSERT_TRUE(wait_until([&] { return engine->outstanding_prints() == 0; }));
  EXPECT_TRUE(seen(printed_status("Ячейка 7 напечатана повторно", true)));
}

TEST_F(EngineFixture, AnIndexedCodePrintsAtOnceEveryTimeItIsScanned) {
  assign(QStringLiteral("15"), QStringLiteral("KNOWN-1"));
  make_engine();
  switch_on();
  // With blanks around it and in the Caps Lock spelling: the same item.
  engine->_on_scanner_code(QStringLiteral(" known-1 "));
  EXPECT_TRUE(engine->pending_scans().empty());
  EXPECT_EQ(engine->status(), printing_status("15"));
  engine->_on_scanner_code(QStringLiteral("KNOWN-1"));
  ASSERT_TRUE(wait_until([&] { return printer.printed().size() == 2; }));
  ASSERT_TRUE(wait_until([&] { return engine->outstanding_prints() == 0; }));
  EXPECT_EQ(engine->status(), printed_status("Ячейка 15 напечатана повторно", false));
}

TEST_F(EngineFixture, AScanDuringTheFirstReadIsResolvedByIt) {
  assign(QStringLiteral("3"), QStringLiteral("EARLY-1"));
  make_engine();
  engine->_set_monitoring(true);
  engine->_on_scanner_code(QStringLiteral("EARLY-1"));
  engine->_on_scanner_code(QStringLiteral("NOT-YET-1"));
  ASSERT_TRUE(wait_until([&] { return printer.printed().size() == 1; }));
  EXPECT_EQ(printer.printed(), QStringList{"3"});
  EXPECT_EQ(engine->pending_scans().size(), 1u);
}

TEST_F(EngineFixture, AScanStillWaitingWhenTheFirstReadIsAppliedKeepsItsWaitingText) {
  make_engine(0);
  engine->_set_monitoring(true);
  engine->_on_scanner_code(QStringLiteral("NOT-YET-1"));
  ASSERT_TRUE(wait_until([&] { return engine->monitor_ready(); }));
  EXPECT_EQ(engine->status(), kWaitingStatus);
  EXPECT_FALSE(seen(kReadyStatus));
}

TEST_F(EngineFixture, AScanWhoseCellNeverComesIsDroppedAfter180Seconds) {
  make_engine(0);
  switch_on();
  engine->_on_scanner_code(QStringLiteral("LOST-1"));
  clock = clock + 180.0;
  tick_and_settle();
  EXPECT_EQ(engine->pending_scans().size(), 1u) << "exactly 180 s is not yet older";
  EXPECT_EQ(engine->status(), kWaitingStatus);
  clock = clock + 0.5;
  tick_and_settle();
  EXPECT_TRUE(engine->pending_scans().empty());
  EXPECT_TRUE(printer.printed().isEmpty());
  EXPECT_EQ(engine->status(), kReadyStatus);
}

TEST_F(EngineFixture, AtMost1024ScansWaitAndTheOldestGoFirst) {
  make_engine(0);
  switch_on();
  for (int i = 0; i < 1025; ++i) engine->_on_scanner_code(QStringLiteral("WAIT-%1").arg(i));
  ASSERT_EQ(engine->pending_scans().size(), CellAutoprintEngine::MAX_PENDING_SCANS);
  EXPECT_EQ(engine->pending_scans().front().keys, (QStringList{"WAIT-1", "wait-1"}));
  EXPECT_EQ(engine->pending_scans().back().keys, (QStringList{"WAIT-1024", "wait-1024"}));
  // The pushed-out scan no longer prints when its cell comes; the newest does.
  db->begin();
  assign(QStringLiteral("1"), QStringLiteral("WAIT-0"));
  assign(QStringLiteral("2"), QStringLiteral("WAIT-1024"));
  db->commit();
  tick_and_settle();
  ASSERT_TRUE(wait_until([&] { return printer.printed().size() == 1; }));
  EXPECT_EQ(printer.printed(), QStringList{"2"});
}

TEST_F(EngineFixture, NoLookupWithinTheQuietTimeAfterAKey) {
  make_engine(0);
  switch_on();
  engine->_on_scanner_code(QStringLiteral("QUIET-1"));
  assign(QStringLiteral("4"), QStringLiteral("QUIET-1"));
  since_last_key = 0.054;
  for (int i = 0; i < 3; ++i) engine->_poll_pending_arrivals();
  EXPECT_EQ(engine->targeted_lookups_started(), 0);
  EXPECT_FALSE(engine->lookup_in_flight());
  since_last_key = 0.055;
  tick_and_settle();
  EXPECT_EQ(engine->targeted_lookups_started(), 1);
  ASSERT_TRUE(wait_until([&] { return printer.printed().size() == 1; }));
}

TEST_F(EngineFixture, NoLookupWhileRuZadarsJournalIsNonEmpty) {
  make_engine(0);
  switch_on();
  const int full_before = engine->full_lookups_started();
  test_support::write_journal_file(live.live_path(), 4096);
  clock = clock + 10;  // the heartbeat is due
  engine->_poll_pending_arrivals();
  engine->_on_scanner_code(QStringLiteral("JOURNAL-1"));
  engine->_poll_pending_arrivals();
  EXPECT_EQ(engine->full_lookups_started(), full_before);
  EXPECT_EQ(engine->targeted_lookups_started(), 0);
  // An empty journal (truncate mode) is no write in progress.
  test_support::write_journal_file(live.live_path(), 0);
  tick_and_settle();
  EXPECT_EQ(engine->targeted_lookups_started(), 1);
}

TEST_F(EngineFixture, TargetedLookupsArePacedUnlessTheFileChanges) {
  make_engine(0);
  switch_on();
  engine->_on_scanner_code(QStringLiteral("PACE-1"));
  tick_and_settle();
  EXPECT_EQ(engine->targeted_lookups_started(), 1);
  clock = clock + 0.0625;
  tick_and_settle();
  EXPECT_EQ(engine->targeted_lookups_started(), 1);
  clock = clock + 0.03125;
  tick_and_settle();
  EXPECT_EQ(engine->targeted_lookups_started(), 2);
  // A change of the file asks again at once.
  db->insert("goods_in_pick_dudov", {{"cell", QStringLiteral("x")}, {"scanned_code", QStringLiteral("OTHER")}});
  tick_and_settle();
  EXPECT_EQ(engine->targeted_lookups_started(), 3);
}

TEST_F(EngineFixture, WithoutScansTheWholeTableIsReadAfterAChangeOrEveryFiveSeconds) {
  make_engine(0);
  switch_on();
  const int after_start = engine->full_lookups_started();
  tick_and_settle();
  EXPECT_EQ(engine->full_lookups_started(), after_start);
  clock = clock + 5.0;
  tick_and_settle();
  EXPECT_EQ(engine->full_lookups_started(), after_start + 1);
  assign(QStringLiteral("20"), QStringLiteral("LATER-1"));
  tick_and_settle();
  EXPECT_EQ(engine->full_lookups_started(), after_start + 2);
  // The new row is in the index: its scan prints at once.
  engine->_on_scanner_code(QStringLiteral("LATER-1"));
  EXPECT_TRUE(engine->pending_scans().empty());
}

TEST_F(EngineFixture, AnUnstableReadIsDiscardedAndRetried) {
  assign(QStringLiteral("5"), QStringLiteral("SHAKY-1"));
  make_engine(0);
  // Every read of the first lookup sees the file change under it: the lookup is unstable.
  std::atomic<int> disturb{db::LIVE_READ_ATTEMPTS};
  FixtureDb* writer = db.get();
  const test_support::AfterReadSeam seam([&, writer] {
    if (disturb.fetch_sub(1) > 0) writer->insert("employee_events", {{"event", QStringLiteral("scan")}});
  });
  switch_on();
  EXPECT_GE(engine->full_lookups_started(), 2) << "the first, unstable result was not applied";

  // A targeted lookup whose every read is disturbed leaves the scan waiting; the next one prints.
  engine->_on_scanner_code(QStringLiteral("NEW-1"));
  assign(QStringLiteral("6"), QStringLiteral("NEW-1"));
  disturb = db::LIVE_READ_ATTEMPTS;
  tick_and_settle();
  EXPECT_EQ(engine->targeted_lookups_started(), 1);
  EXPECT_EQ(engine->pending_scans().size(), 1u);
  EXPECT_TRUE(printer.printed().isEmpty());
  tick_and_settle();  // the seam disturbs no read from here on
  EXPECT_EQ(engine->targeted_lookups_started(), 2);
  ASSERT_TRUE(wait_until([&] { return printer.printed() == QStringList{"6"}; }));
}

TEST_F(EngineFixture, WrittenOffAndCelllessRowsNeverPrint) {
  make_engine(0);
  switch_on();
  engine->_on_scanner_code(QStringLiteral("OFF-1"));
  engine->_on_scanner_code(QStringLiteral("NOCELL-1"));
  db->insert("goods_in_pick_dudov", {{"cell", QStringLiteral("9")},
                                     {"scanned_code", QStringLiteral("OFF-1")},
                                     {"status", QStringLiteral("GOODS_STATUS_WRITTEN_OFF_FROM_PICKPOINT")}});
  db->insert("goods_in_pick_dudov", {{"scanned_code", QStringLiteral("NOCELL-1")}, {"status", kGoodsReady}});
  tick_and_settle();
  clock = clock + 1;
  tick_and_settle();
  EXPECT_EQ(engine->targeted_lookups_started(), 2);
  EXPECT_EQ(engine->pending_scans().size(), 2u);
  EXPECT_TRUE(printer.printed().isEmpty());
}

TEST_F(EngineFixture, AFailingFirstReadIsRetriedWithItsSyncText) {
  db->close();
  QFile::remove(live.live_path());
  make_engine(0);
  engine->_set_monitoring(true);
  ASSERT_TRUE(wait_until([&] { return engine->status() == kSyncStatus; }));
  EXPECT_FALSE(engine->monitor_ready());
  db = std::make_unique<FixtureDb>(live.live_path());
  ASSERT_TRUE(wait_until([&] { return engine->monitor_ready(); }));
  EXPECT_EQ(engine->status(), kReadyStatus);
}

// A live file that stays unreadable: for the first seconds of failed reads the card says what a
// write of RU Zadar would make it say; once they have failed for the bound it says that RU
// Zadar's data cannot be read, why, and that nothing prints. The reads go on, and the first good
// one brings the usual statuses back. A listener that failed keeps its own notice over the sync
// text.
TEST_F(EngineFixture, AFileThatStaysUnreadableIsToldWithItsCauseUntilAReadSucceeds) {
  struct Case {
    const char* name;
    bool random_bytes;  // else the file is gone
    bool listener_fails;
    QString cause;
  };
  const Case cases[] = {
      {"random bytes", true, false, QStringLiteral("Файл повреждён или это не файл RU Zadar")},
      {"the file removed", false, false, QStringLiteral("Файл RU Zadar не найден или не открывается")},
      {"random bytes, no keyboard reader", true, true, QStringLiteral("Файл повреждён или это не файл RU Zadar")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db.reset();
    QFile::remove(live.live_path());
    if (c.random_bytes) test_support::write_noise_file(live.live_path(), 16384, 20240611);
    keyboard.fail_next_runs(c.listener_fails ? std::optional(kDeviceRegistrationFailure) : std::nullopt);
    make_engine(0);
    statuses.clear();
    const double start = clock.load();
    engine->_set_monitoring(true);
    const AutoprintStatus before = c.listener_fails ? kScannerFailedStatus : kSyncStatus;
    ASSERT_TRUE(wait_until([&] {
      return engine->status() == before && engine->scanner_state() != CellAutoprintEngine::ScannerState::Starting &&
             engine->full_lookups_started() >= 3;
    }));
    if (c.listener_fails) {
      const auto failure = std::find(statuses.begin(), statuses.end(), kScannerFailedStatus);
      EXPECT_EQ(std::find(failure, statuses.end(), kSyncStatus), statuses.end())
          << "the sync text replaced the listener's failure";
    }

    // Just under the bound: still no verdict, and the reads go on.
    clock = start + CellAutoprintEngine::UNREADABLE_AFTER_SECONDS - 0.1;
    int reads = engine->full_lookups_started();
    ASSERT_TRUE(wait_until([&] { return engine->full_lookups_started() >= reads + 2; }));
    EXPECT_EQ(engine->status(), before);

    clock = start + CellAutoprintEngine::UNREADABLE_AFTER_SECONDS;
    const AutoprintStatus unreadable{"error", CellAutoprintEngine::UNREADABLE_TITLE,
                                     c.cause + QStringLiteral(". Повторяю попытку")};
    ASSERT_TRUE(wait_until([&] { return engine->status() == unreadable; }));
    reads = engine->full_lookups_started();
    ASSERT_TRUE(wait_until([&] { return engine->full_lookups_started() >= reads + 2; })) << "the reads go on";
    EXPECT_EQ(engine->status(), unreadable);
    EXPECT_FALSE(engine->monitor_ready());

    // RU Zadar's file is there again: the first good read ends the notice.
    QFile::remove(live.live_path());
    db = std::make_unique<FixtureDb>(live.live_path());
    ASSERT_TRUE(wait_until([&] { return engine->monitor_ready(); }));
    EXPECT_EQ(engine->status(), c.listener_fails ? kScannerFailedStatus : kReadyStatus);
    engine->_set_monitoring(false);
    ASSERT_TRUE(wait_until([&] { return !engine->listener()->isRunning(); }));
  }
}

TEST_F(EngineFixture, PollFailuresOutsideTheBusyKindShowTheUpdatingTextUntilAStableRead) {
  make_engine(0);
  switch_on();
  // Busy kind (the table is gone): silent.
  db->exec(QStringLiteral("DROP TABLE goods_in_pick_dudov"));
  statuses.clear();
  tick_and_settle();
  EXPECT_TRUE(statuses.empty());
  // A file that is no database any more: the waiting text, which the next failing polls leave.
  db->close();
  QFile file(live.live_path());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(QByteArray(8192, 'x'));
  file.close();
  tick_and_settle();
  tick_and_settle();
  EXPECT_EQ(statuses, std::vector<AutoprintStatus>{kUpdatingStatus});
  // RU Zadar's file again: the first stable read brings ready back.
  db.reset();
  QFile::remove(live.live_path());
  db = std::make_unique<FixtureDb>(live.live_path());
  tick_and_settle();
  EXPECT_EQ(statuses, (std::vector<AutoprintStatus>{kUpdatingStatus, kReadyStatus}));
}

TEST_F(EngineFixture, ListenerFailureShowsWhileTheSwitchIsOn) {
  keyboard.fail_next_runs(platform::KeyboardFailure{platform::KeyboardFailure::Stage::DeviceRegistration, 5});
  make_engine(0);
  engine->_set_monitoring(true);
  const AutoprintStatus failure{"waiting", "Проверяю подключение сканера",
                                "Не удалось подключиться к сканеру (Windows: 5)"};
  ASSERT_TRUE(wait_until([&] { return seen(failure); }));
  ASSERT_TRUE(wait_until([&] { return engine->monitor_ready(); }));
  // Off: a failure report is not shown.
  engine->_set_monitoring(false);
  statuses.clear();
  engine->_on_scanner_error(QStringLiteral("late"));
  EXPECT_TRUE(statuses.empty());
  EXPECT_EQ(engine->status(), kOffStatus);
}

TEST_F(EngineFixture, AFailedLabelShowsTheFixedTextAndReadyReturns) {
  assign(QStringLiteral("13"), QStringLiteral("BAD-1"));
  printer.fail(QStringLiteral("13"));
  make_engine(0);
  switch_on();
  engine->_on_scanner_code(QStringLiteral("BAD-1"));
  const AutoprintStatus failed{"error", "Печать не выполнена", "Не удалось напечатать 13. Проверьте принтер."};
  ASSERT_TRUE(wait_until([&] { return engine->status() == failed; }));
  ASSERT_TRUE(wait_until([&] { return engine->status() == kReadyStatus; }));
}

TEST_F(EngineFixture, AfterTheRestoreAWaitingScanKeepsItsWaitingText) {
  assign(QStringLiteral("21"), QStringLiteral("HERE-1"));
  make_engine(0);
  switch_on();
  engine->_on_scanner_code(QStringLiteral("NOT-YET-2"));
  engine->_on_scanner_code(QStringLiteral("HERE-1"));
  ASSERT_TRUE(wait_until([&] { return engine->status() == printed_status("Ячейка 21 напечатана повторно", false); }));
  ASSERT_TRUE(engine->status_restore_pending());
  ASSERT_TRUE(wait_until([&] { return !engine->status_restore_pending(); }));
  EXPECT_EQ(engine->status(), kWaitingStatus);
}

TEST_F(EngineFixture, QueuedLabelsReportInOrderAndKeepTheirTextsAfterSwitchingOff) {
  db->begin();
  assign(QStringLiteral("30"), QStringLiteral("Q-30"));
  assign(QStringLiteral("31"), QStringLiteral("Q-31"));
  db->commit();
  make_engine(0);
  switch_on();
  printer.hold(true);
  engine->_on_scanner_code(QStringLiteral("Q-30"));
  engine->_on_scanner_code(QStringLiteral("Q-31"));
  EXPECT_EQ(engine->outstanding_prints(), 2u);
  engine->_set_monitoring(false);
  EXPECT_EQ(engine->status(), kOffStatus);
  printer.hold(false);
  ASSERT_TRUE(wait_until([&] { return engine->outstanding_prints() == 0; }));
  EXPECT_EQ(printer.printed(), (QStringList{"30", "31"}));
  EXPECT_TRUE(seen(printed_status("Ячейка 30 напечатана повторно", true)));
  EXPECT_EQ(engine->status(), printed_status("Ячейка 31 напечатана повторно", false));
  // With the switch off the restore keeps the result on the card.
  ASSERT_TRUE(wait_until([&] { return !engine->status_restore_pending(); }));
  EXPECT_EQ(engine->status(), printed_status("Ячейка 31 напечатана повторно", false));
}

TEST_F(EngineFixture, TheTestLabelPrintsWithTheSwitchOffAndNothingPrintsAfterShutdown) {
  make_engine(0);
  engine->print_test_label();
  ASSERT_TRUE(wait_until([&] { return engine->outstanding_prints() == 0; }));
  EXPECT_EQ(printer.printed(), QStringList{"123"});
  EXPECT_EQ(engine->status(), printed_status("Ячейка 123 напечатана", false));
  engine->_print_cell_label(QStringLiteral("  "), true);
  EXPECT_EQ(engine->outstanding_prints(), 0u);

  engine->shutdown();
  engine->print_test_label();
  engine->_print_cell_label(QStringLiteral("7"), true);
  EXPECT_EQ(engine->outstanding_prints(), 0u);
  EXPECT_FALSE(engine->listener()->isRunning());
  engine->print_pool()->waitForDone();
  EXPECT_EQ(printer.printed(), QStringList{"123"});
}

TEST_F(EngineFixture, ScannedCodesReachTheEngineFromTheListener) {
  test_support::SimulatedWindowsScope desktop;
  desktop.windows().show(test_support::ru_zadar_window(), test_support::ru_zadar_client(1280, 800, 96, 60));
  assign(QStringLiteral("44"), QStringLiteral("AEmWAtIV"));
  make_engine();
  switch_on();
  ASSERT_TRUE(wait_until([&] { return keyboard.running_readers() == 1; }));
  keyboard.scan(QStringLiteral("AEmWAtIV"));
  ASSERT_TRUE(wait_until([&] { return printer.printed() == QStringList{"44"}; }));
  engine->_set_monitoring(false);
  EXPECT_EQ(keyboard.running_readers(), 0);
}

// Where no reader of the keyboards can start (every system but Windows), nothing that is scanned
// can print: whichever of the listener's report and the first read arrives last, "ready" never
// shows, also after switching off and on.
TEST_F(EngineFixture, WithoutAKeyboardReaderTheReadyTextNeverShows) {
  platform::set_keyboard_input_factory({});  // the system's own reader
  const AutoprintStatus unsupported{"waiting", "Проверяю подключение сканера",
                                    "Глобальное считывание доступно только в Windows"};
  make_engine(0);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    engine->_set_monitoring(true);
    ASSERT_TRUE(wait_until([&] {
      return engine->monitor_ready() && engine->scanner_state() == CellAutoprintEngine::ScannerState::Failed;
    }));
    EXPECT_EQ(engine->status(), unsupported);
    clock = clock + CellAutoprintEngine::FULL_LOOKUP_HEARTBEAT_SECONDS;
    tick_and_settle();
    EXPECT_EQ(engine->status(), unsupported);
    engine->_set_monitoring(false);
  }
  EXPECT_FALSE(seen(kReadyStatus));
}

// A failed start of the listener keeps its message whether it is reported before or after the
// first read is applied; the heartbeat's result and the restore after a printed label bring the
// message back instead of "ready". Only a start that reads the keyboards ends it.
TEST_F(EngineFixture, AListenerFailureStaysUntilAStartReadsTheKeyboards) {
  for (const bool failure_first : {true, false}) {
    SCOPED_TRACE(failure_first ? "failure reported first" : "first read applied first");
    keyboard.fail_next_runs(kDeviceRegistrationFailure);
    make_engine(0, 200);
    statuses.clear();
    if (failure_first) {
      ReadGate gate;
      engine->_set_monitoring(true);
      ASSERT_TRUE(wait_until([&] { return gate.held() == 1 && engine->status() == kScannerFailedStatus; }));
      gate.open();
      ASSERT_TRUE(wait_until([&] { return engine->monitor_ready(); }));
    } else {
      keyboard.hold_set_up(true);
      engine->_set_monitoring(true);
      ASSERT_TRUE(wait_until([&] { return engine->monitor_ready() && keyboard.held_set_ups() == 1; }));
      EXPECT_EQ(engine->status(), kConnectingStatus) << "no ready text before the listener has answered";
      keyboard.hold_set_up(false);
      ASSERT_TRUE(wait_until([&] { return engine->status() == kScannerFailedStatus; }));
    }
    EXPECT_EQ(engine->status(), kScannerFailedStatus);
    clock = clock + CellAutoprintEngine::FULL_LOOKUP_HEARTBEAT_SECONDS;
    tick_and_settle();
    EXPECT_EQ(engine->status(), kScannerFailedStatus);
    engine->print_test_label();
    ASSERT_TRUE(wait_until([&] { return engine->outstanding_prints() == 0 && !engine->status_restore_pending(); }));
    EXPECT_TRUE(seen(printed_status("Ячейка 123 напечатана", false)));
    EXPECT_EQ(engine->status(), kScannerFailedStatus);

    // Off and on with a reader that works: the message stays until its start has answered.
    engine->_set_monitoring(false);
    ASSERT_TRUE(wait_until([&] { return !engine->listener()->isRunning(); }));
    keyboard.fail_next_runs(std::nullopt);
    keyboard.hold_set_up(true);
    engine->_set_monitoring(true);
    ASSERT_TRUE(wait_until([&] { return engine->monitor_ready() && keyboard.held_set_ups() == 1; }));
    EXPECT_EQ(engine->status(), kScannerFailedStatus);
    keyboard.hold_set_up(false);
    ASSERT_TRUE(wait_until([&] { return engine->status() == kReadyStatus; }));
    EXPECT_EQ(keyboard.running_readers(), 1);
    EXPECT_FALSE(std::find(statuses.begin(), statuses.end(), kReadyStatus) <
                 std::find(statuses.begin(), statuses.end(), kScannerFailedStatus))
        << "ready was shown before the failure";
    engine->_set_monitoring(false);
  }
}

// The test label's outcome goes to whoever asked for it (the settings dialog), a scan's does not.
TEST_F(EngineFixture, TheTestLabelReportsItsOutcome) {
  make_engine(0);
  QStringList outcomes;
  QObject::connect(engine.get(), &CellAutoprintEngine::test_label_finished,
                   [&](const QString& outcome) { outcomes << outcome; });
  engine->print_test_label();
  engine->_print_cell_label(QStringLiteral("7"), true);
  ASSERT_TRUE(wait_until([&] { return engine->outstanding_prints() == 0; }));
  EXPECT_EQ(outcomes, QStringList{"Ячейка 123 напечатана"});
  printer.fail(CellAutoprintEngine::TEST_CELL);
  engine->print_test_label();
  ASSERT_TRUE(wait_until([&] { return engine->outstanding_prints() == 0; }));
  EXPECT_EQ(outcomes, (QStringList{"Ячейка 123 напечатана", "Не удалось напечатать 123. Проверьте принтер."}));
}

// A poll result applied while a printed label's outcome still shows (the restore timer runs)
// leaves that outcome; the restore brings the ready text.
TEST_F(EngineFixture, TheReadyTextWaitsForTheRestoreAfterAPrint) {
  assign(QStringLiteral("16"), QStringLiteral("SHOWN-1"));
  make_engine(0, 600000);  // the restore fires only when the test says so
  switch_on();
  engine->_on_scanner_code(QStringLiteral("SHOWN-1"));
  const AutoprintStatus printed = printed_status("Ячейка 16 напечатана повторно", false);
  ASSERT_TRUE(wait_until([&] { return engine->status() == printed; }));
  ASSERT_TRUE(engine->status_restore_pending());
  const int full_before = engine->full_lookups_started();
  clock = clock + CellAutoprintEngine::FULL_LOOKUP_HEARTBEAT_SECONDS;
  tick_and_settle();
  ASSERT_EQ(engine->full_lookups_started(), full_before + 1);
  EXPECT_EQ(engine->status(), printed);
  engine->_restore_ready_status();
  EXPECT_EQ(engine->status(), kReadyStatus);
}

// A poll lookup that reports after the switch went off changes nothing: no index, no status, no
// label; for the whole table and for the pending scans' codes alike.
TEST_F(EngineFixture, ALookupThatReportsAfterSwitchingOffIsNotApplied) {
  for (const bool full : {true, false}) {
    SCOPED_TRACE(full ? "full lookup" : "targeted lookup");
    const QString code = full ? QStringLiteral("LATE-FULL") : QStringLiteral("LATE-TARGETED");
    make_engine(0);
    switch_on();
    if (!full) engine->_on_scanner_code(code);
    assign(full ? QStringLiteral("17") : QStringLiteral("18"), code);
    ReadGate gate;
    engine->_poll_pending_arrivals();
    ASSERT_TRUE(engine->lookup_in_flight());
    ASSERT_EQ(engine->targeted_lookups_started(), full ? 0 : 1);
    ASSERT_TRUE(wait_until([&] { return gate.held() == 1; }));
    engine->_set_monitoring(false);
    statuses.clear();
    gate.open();
    ASSERT_TRUE(wait_until([&] { return !engine->lookup_in_flight(); }));
    EXPECT_TRUE(engine->scan_index().isEmpty());
    EXPECT_TRUE(statuses.empty());
    EXPECT_EQ(engine->status(), kOffStatus);
    engine->print_pool()->waitForDone();
    EXPECT_TRUE(printer.printed().isEmpty());
  }
}

// The heartbeat counts from the last stable full result, not from the switch-on.
TEST_F(EngineFixture, AFullResultRestartsTheFiveSecondHeartbeat) {
  make_engine(0);
  switch_on();
  const int after_start = engine->full_lookups_started();
  clock = clock + 5.0;
  tick_and_settle();
  ASSERT_EQ(engine->full_lookups_started(), after_start + 1);
  clock = clock + 4.875;
  tick_and_settle();
  EXPECT_EQ(engine->full_lookups_started(), after_start + 1) << "5 s have not passed since the last full result";
  clock = clock + 0.125;
  tick_and_settle();
  EXPECT_EQ(engine->full_lookups_started(), after_start + 2);
}

// A code held by an older row and by a newer one: the targeted result that finds the newer row
// takes the code over in the index.
TEST_F(EngineFixture, ATargetedResultOverwritesAnIndexedCode) {
  db->insert("goods_in_pick_dudov", {{"cell", QStringLiteral("A-1")},
                                     {"scanned_code", QStringLiteral("OLD-1")},
                                     {"ean", QStringLiteral("SHARED-1")},
                                     {"status", kGoodsReady},
                                     {"accepted_at", 1700000000}});
  make_engine(0);
  switch_on();
  ASSERT_EQ(engine->scan_index().value(QStringLiteral("SHARED-1")), QStringLiteral("A-1"));
  engine->_on_scanner_code(QStringLiteral("NEW-1"));
  db->insert("goods_in_pick_dudov", {{"cell", QStringLiteral("B-2")},
                                     {"scanned_code", QStringLiteral("NEW-1")},
                                     {"ean", QStringLiteral("SHARED-1")},
                                     {"status", kGoodsReady},
                                     {"accepted_at", 1700000100}});
  tick_and_settle();
  ASSERT_EQ(engine->targeted_lookups_started(), 1);
  EXPECT_EQ(engine->scan_index().value(QStringLiteral("SHARED-1")), QStringLiteral("B-2"));
  engine->_on_scanner_code(QStringLiteral("SHARED-1"));
  ASSERT_TRUE(wait_until([&] { return printer.printed().size() == 2; }));
  EXPECT_EQ(printer.printed(), (QStringList{"B-2", "B-2"}));
}

// A scan matches a stored code only when the two are the same text, or the same with the case of
// every letter swapped (Caps Lock); sticker texts are case-sensitive base64, so a code that only
// folds to the same lower-case text is another item. The table runs on each road a scan takes:
// the index of the first full lookup (an item already in its cell), and a scan that waits for a
// targeted lookup.
TEST_F(EngineFixture, AScanMatchesItsOwnCodeOrItsCapsLockSpellingAndNeverAnotherItemsCode) {
  const std::uint64_t number = 123456789012ULL;
  const QString sticker = encode_wb_qr_code(number);
  ASSERT_EQ(decode_wb_qr_code(sticker), QString::number(number));
  struct Item {
    const char* cell;
    FixtureRow codes;
  };
  const std::vector<Item> stored = {
      {"11", {{"scanned_code", QStringLiteral("BKgYFAwT")}}},
      {"12", {{"scanned_code", QStringLiteral("BKgYFawT")}}},  // folds to the same text as "11"
      {"13", {{"shk", static_cast<std::int64_t>(number)}}},    // a sticker known by its number only
      {"14", {{"scanned_code", QStringLiteral("Qw3rTy9Z")}}},
      {"15", {{"scanned_code", QStringLiteral("AbCd1234")}}},
      {"16", {{"scanned_code", QStringLiteral("aBcD1234")}}},  // "15" in the Caps Lock spelling
  };
  struct Scan {
    QString text;
    const char* cell;  // nullptr: no stored item is this one; the scan waits
  };
  const std::vector<Scan> scans = {
      {QStringLiteral("BKgYFAwT"), "11"},    {QStringLiteral("BKgYFawT"), "12"},
      {QStringLiteral(" BKgYFawT "), "12"},  {QStringLiteral("bkGyfaWt"), "11"},
      {QStringLiteral("bkGyfAWt"), "12"},    {QStringLiteral("BKGYFAWT"), nullptr},
      {QStringLiteral("bkgyfawt"), nullptr}, {sticker, "13"},
      {caps_lock_spelling(sticker), "13"},   {QStringLiteral("qW3RtY9z"), "14"},
      {QStringLiteral("qw3rty9z"), nullptr}, {QStringLiteral("AbCd1234"), "15"},
      {QStringLiteral("aBcD1234"), "16"},
  };
  const auto store = [&] {
    db->begin();
    for (const Item& item : stored) {
      FixtureRow row = item.codes;
      row["cell"] = QString::fromLatin1(item.cell);
      row["status"] = kGoodsReady;
      db->insert("goods_in_pick_dudov", row);
    }
    db->commit();
  };

  // Already in their cells when scanned.
  store();
  make_engine(0);
  switch_on();
  for (const Scan& scan : scans) {
    SCOPED_TRACE(scan.text.toStdString());
    const qsizetype printed = printer.printed().size();
    const std::size_t waiting = engine->pending_scans().size();
    engine->_on_scanner_code(scan.text);
    if (scan.cell == nullptr) {
      EXPECT_EQ(engine->pending_scans().size(), waiting + 1);
      continue;
    }
    ASSERT_TRUE(wait_until([&] { return printer.printed().size() == printed + 1; }));
    EXPECT_EQ(printer.printed().back(), QString::fromLatin1(scan.cell));
  }

  // Off, an empty table and no waiting scan, on again.
  const auto start_empty = [&] {
    engine->_set_monitoring(false);
    ASSERT_TRUE(wait_until([&] { return engine->outstanding_prints() == 0; }));
    db->exec(QStringLiteral("DELETE FROM goods_in_pick_dudov"));
    switch_on();
  };

  // Scanned before RU Zadar gives the cells: each waits until a lookup finds its own item.
  start_empty();
  for (const Scan& scan : scans) {
    SCOPED_TRACE(scan.text.toStdString());
    const qsizetype printed = printer.printed().size();
    engine->_on_scanner_code(scan.text);
    ASSERT_EQ(engine->pending_scans().size(), 1u) << "no stored item yet";
    store();
    tick_and_settle();
    if (scan.cell == nullptr) {
      EXPECT_EQ(engine->pending_scans().size(), 1u);
      EXPECT_EQ(printer.printed().size(), printed);
    } else {
      ASSERT_TRUE(wait_until([&] { return printer.printed().size() == printed + 1; }));
      EXPECT_EQ(printer.printed().back(), QString::fromLatin1(scan.cell));
    }
    start_empty();
  }
}

// The fault the rule above mends, as it happens at the counter: an item already in its cell, and
// a new item with a code that folds to the same text, scanned before RU Zadar gives it its cell.
TEST_F(EngineFixture, ANewItemWhoseCodeFoldsToAnIndexedCodeWaitsForItsOwnCell) {
  assign(QStringLiteral("21"), QStringLiteral("ZXcvBNm1"));
  make_engine(0);
  switch_on();
  engine->_on_scanner_code(QStringLiteral("ZXcvbNm1"));
  EXPECT_EQ(engine->pending_scans().size(), 1u);
  assign(QStringLiteral("22"), QStringLiteral("ZXcvbNm1"));
  tick_and_settle();
  ASSERT_TRUE(wait_until([&] { return printer.printed().size() == 1; }));
  EXPECT_EQ(printer.printed(), QStringList{"22"});
}

}  // namespace
}  // namespace velkano::printing
