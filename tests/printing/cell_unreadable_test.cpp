// The autoprint engine when RU Zadar's live file cannot be read for a while: removed, replaced by
// random bytes or by a file without the goods table, or kept busy by a writer process that commits
// during every read. A fixture file, the engine with a fake monotonic clock (the poll is ticked
// by the test) and a recording print road.
#include "app/data/db/consistent_read.h"
#include "app/features/printing/cell_autoprint.h"
#include "tests/support/fixture_db.h"
#include "tests/support/live_db.h"
#include "tests/support/simulated_desktop.h"
#include "tests/support/wait.h"

#include <QFile>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace velkano::printing {

namespace {

using test_support::FixtureDb;
using test_support::wait_until;

// A look-up beside the writer process waits for its commits: generous waits.
constexpr int kLookupWaitMs = 60000;

const AutoprintStatus kReady{"ready", "Готово к приёмке", "Сканируйте товары — ячейки будут печататься сразу"};
const AutoprintStatus kWaiting{"waiting", "Товар отсканирован", "Жду, пока WB назначит ему ячейку"};
const AutoprintStatus kConnecting{"connecting", "Подключаюсь к WB", "Проверяю данные и готовлю безопасную автопечать"};
const AutoprintStatus kUpdating{"waiting", "WB обновляет данные",
                                "Приёмку можно продолжать — повторю проверку автоматически"};
const QString kBusyCause = QStringLiteral("Файл всё время занят записью RU Zadar");

// The status the engine shows, for failure messages.
std::string shown(const CellAutoprintEngine& engine) {
  const AutoprintStatus& s = engine.status();
  return "shown: " + s.mode.toStdString() + " / " + s.title.toStdString() + " / " + s.detail.toStdString();
}

// Statuses as text for failure messages: "[mode / title / detail]", one after another.
std::string texts(const std::vector<AutoprintStatus>& list) {
  std::string text;
  for (const AutoprintStatus& s : list) {
    text += "[" + s.mode.toStdString() + " / " + s.title.toStdString() + " / " + s.detail.toStdString() + "] ";
  }
  return text;
}

AutoprintStatus unreadable(const QString& cause) {
  return {"error", CellAutoprintEngine::UNREADABLE_TITLE, cause + QStringLiteral(". Повторяю попытку")};
}

// RU Zadar writing without pause: every read of the live file in this process, once its
// statements have ended, waits while a writer process of its own commits one goods row, so that
// no read ever sees one committed state of the file. The writer runs from the first write to the
// end of this object and is asked over a socket, which any thread may use.
class WriterDuringEveryRead final {
 public:
  explicit WriterDuringEveryRead(const QString& path) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) throw std::runtime_error("socketpair");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    const QByteArray db_path = path.toLocal8Bit();
    char probe[] = VELKANO_CELL_WRITER_PROBE;
    char mode[] = "--each-line";
    char* const argv[] = {probe, const_cast<char*>(db_path.constData()), mode, nullptr};
    const int spawned = posix_spawn(&state_->pid, probe, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    // A writer that stops answering fails the commit instead of holding the read for good.
    const timeval patience{60, 0};
    ::setsockopt(ends[0], SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    state_->socket = ends[0];
    if (spawned != 0) throw std::runtime_error("the writer did not start");
    commit();  // RU Zadar's first write, before any read sees it
    db::set_after_read_hook([state = state_] { state->commit(); });
  }
  ~WriterDuringEveryRead() {
    db::set_after_read_hook({});
    std::lock_guard lock(state_->mutex);
    ::shutdown(state_->socket, SHUT_WR);  // the writer's stdin ends
    int status = 0;
    ::waitpid(state_->pid, &status, 0);
    ::close(state_->socket);
    state_->socket = -1;
  }
  WriterDuringEveryRead(const WriterDuringEveryRead&) = delete;
  WriterDuringEveryRead& operator=(const WriterDuringEveryRead&) = delete;

  void commit() { state_->commit(); }
  int commits() const { return state_->commits.load(); }
  QString failure() const {
    std::lock_guard lock(state_->mutex);
    return state_->failure;
  }

 private:
  struct State {
    std::atomic<int> commits{0};
    mutable std::mutex mutex;
    QString failure;
    pid_t pid = -1;
    int socket = -1;

    // One commit of the writer; returns once it has answered.
    void commit() {
      std::lock_guard lock(mutex);
      if (socket < 0 || !failure.isEmpty()) return;
      QByteArray answer;
      if (::send(socket, "\n", 1, MSG_NOSIGNAL) == 1) {
        char c = 0;
        while (::recv(socket, &c, 1, 0) == 1 && c != '\n') answer += c;
      }
      if (answer.startsWith("committed ")) {
        ++commits;
      } else {
        failure = QStringLiteral("the writer did not commit");
      }
    }
  };

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct UnreadableFixture : ::testing::Test {
  test_support::LiveDbFolder live;
  std::unique_ptr<FixtureDb> db = std::make_unique<FixtureDb>(live.live_path());
  test_support::SimulatedKeyboard keyboard;
  std::atomic<double> clock{2000.0};
  std::mutex printed_mutex;
  QStringList printed;
  bool labels_fail = false;  // under printed_mutex: every label fails as a printer that is off
  std::vector<AutoprintStatus> statuses;
  std::unique_ptr<CellAutoprintEngine> engine;

  void make_engine(int restore_ms = 50) {
    CellAutoprintDeps deps;
    deps.clock = [this] { return clock.load(); };
    deps.seconds_since_last_key = [] { return 10.0; };
    deps.print_cell = [this](const QString& cell, const PrintTarget&) {
      std::lock_guard lock(printed_mutex);
      if (labels_fail) throw std::runtime_error("the printer is off");
      printed << cell;
    };
    deps.poll_interval_ms = 0;
    deps.status_restore_ms = restore_ms;
    engine = std::make_unique<CellAutoprintEngine>(std::move(deps));
    QObject::connect(engine.get(), &CellAutoprintEngine::status_changed,
                     [this](const QString& m, const QString& t, const QString& d) {
                       statuses.push_back({m, t, d});
                     });
  }

  QStringList printed_cells() {
    std::lock_guard lock(printed_mutex);
    return printed;
  }

  // On, with the first read applied and the listener's start answered.
  void switch_on() {
    engine->_set_monitoring(true);
    ASSERT_TRUE(wait_until([&] {
      return engine->monitor_ready() && engine->scanner_state() != CellAutoprintEngine::ScannerState::Starting;
    }));
    ASSERT_EQ(engine->status(), kReady) << shown(*engine);
  }

  // RU Zadar's good file again (the existing one or a new one in its place), now with the cell of
  // `code`.
  void good_file_with(const QString& cell, const QString& code) {
    if (!db || db->variant() != test_support::SchemaVariant::Current)
      db = std::make_unique<FixtureDb>(live.live_path());
    db->insert("goods_in_pick_dudov",
               {{"cell", cell}, {"scanned_code", code}, {"status", QStringLiteral("GOODS_READY")}});
  }

  // One tick of the poll at `at`; returns once the look-up it started has reported.
  void tick_at(double at) {
    clock = at;
    engine->_poll_pending_arrivals();
    ASSERT_TRUE(wait_until([&] { return !engine->lookup_in_flight(); }, kLookupWaitMs));
  }

  int lookups() const { return engine->full_lookups_started() + engine->targeted_lookups_started(); }
};

// The watch has started over a good file when the file goes bad and stays so. Until every
// look-up has failed for the bound the card says what it says over a write of RU Zadar's (ready),
// or that WB updates its data when the file reads as damaged; from the bound on it says that nothing prints and why,
// also after a scan, which is kept; the first good read prints the waiting scan and brings the ready status back.
TEST_F(UnreadableFixture, AFileThatGoesBadDuringTheWatchIsToldAfterTheBound) {
  std::unique_ptr<WriterDuringEveryRead> writer;
  struct Case {
    const char* name;
    std::function<void()> go_bad;
    QString cause;
    AutoprintStatus before_the_bound = kReady;
  };
  const Case cases[] = {
      {"removed",
       [&] {
         db.reset();
         QFile::remove(live.live_path());
       },
       QStringLiteral("Файл RU Zadar не найден или не открывается")},
      {"random bytes",
       [&] {
         db.reset();
         test_support::write_noise_file(live.live_path(), 16384, 48);
       },
       QStringLiteral("Файл повреждён или это не файл RU Zadar"), kUpdating},
      {"without the goods table",
       [&] { db = std::make_unique<FixtureDb>(live.live_path(), test_support::SchemaVariant::Tableless); },
       QStringLiteral("В файле RU Zadar нет данных приёмки")},
      {"kept busy by a writer process", [&] { writer = std::make_unique<WriterDuringEveryRead>(live.live_path()); },
       kBusyCause},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString cell = QStringLiteral("L-%1").arg(++row);
    const QString code = QStringLiteral("LATE-%1").arg(row);
    db = std::make_unique<FixtureDb>(live.live_path());
    {
      std::lock_guard lock(printed_mutex);
      printed.clear();
    }
    make_engine();
    switch_on();
    c.go_bad();
    statuses.clear();
    const double start = clock.load();
    for (const double after : {0.0, 2.5, CellAutoprintEngine::UNREADABLE_AFTER_SECONDS - 0.05}) {
      const int before = lookups();
      tick_at(start + after);
      EXPECT_EQ(lookups(), before + 1) << "a look-up at +" << after << " s";
      EXPECT_EQ(engine->status(), c.before_the_bound) << "at +" << after << " s; " << shown(*engine);
    }
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), unreadable(c.cause)), 0);

    tick_at(start + CellAutoprintEngine::UNREADABLE_AFTER_SECONDS);
    EXPECT_EQ(engine->status(), unreadable(c.cause)) << shown(*engine);
    // A scan meanwhile waits, and the card goes on saying that nothing prints.
    engine->_on_scanner_code(code);
    EXPECT_EQ(engine->pending_scans().size(), 1u);
    EXPECT_EQ(engine->status(), unreadable(c.cause)) << shown(*engine);
    const int targeted = engine->targeted_lookups_started();
    tick_at(start + CellAutoprintEngine::UNREADABLE_AFTER_SECONDS + 1.0);
    EXPECT_EQ(engine->targeted_lookups_started(), targeted + 1) << "the look-ups go on";
    EXPECT_EQ(engine->status(), unreadable(c.cause)) << shown(*engine);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), kWaiting), 0);

    // RU Zadar's file is good again and has given the item its cell.
    if (writer) {
      EXPECT_GT(writer->commits(), 0);
      EXPECT_EQ(writer->failure(), QString());
      writer.reset();
    }
    good_file_with(cell, code);
    tick_at(start + CellAutoprintEngine::UNREADABLE_AFTER_SECONDS + 2.0);
    ASSERT_TRUE(wait_until([&] { return printed_cells() == QStringList{cell}; }));
    EXPECT_TRUE(engine->pending_scans().empty());
    ASSERT_TRUE(wait_until([&] { return engine->status() == kReady; }));
    engine.reset();
  }
}

// Outages shorter than the bound, one with the card ready and one with a scan waiting, never say
// that nothing prints: a damaged file only says that WB updates its data, a missing one leaves
// the card as it was; a good read between them starts the count again. A later outage that lasts
// the bound is told.
TEST_F(UnreadableFixture, OutagesShorterThanTheBoundLeaveTheCardAsItWas) {
  make_engine();
  switch_on();
  const double bound = CellAutoprintEngine::UNREADABLE_AFTER_SECONDS;
  const double first = clock.load();
  db.reset();
  test_support::write_noise_file(live.live_path(), 16384, 7);
  for (const double after : {0.0, 2.0, bound - 0.5}) {
    tick_at(first + after);
    EXPECT_EQ(engine->status(), kUpdating) << "at +" << after << " s; " << shown(*engine);
  }
  good_file_with(QStringLiteral("x"), QStringLiteral("OTHER-1"));
  tick_at(first + bound - 0.4);
  EXPECT_EQ(engine->status(), kReady) << shown(*engine);

  engine->_on_scanner_code(QStringLiteral("SHORT-1"));
  ASSERT_EQ(engine->status(), kWaiting) << shown(*engine);
  db.reset();
  QFile::remove(live.live_path());
  const double second = first + bound - 0.3;  // past the bound since the first outage began
  for (const double after : {0.0, 2.0, bound - 0.1}) {
    tick_at(second + after);
    EXPECT_EQ(engine->status(), kWaiting) << "at +" << after << " s; " << shown(*engine);
  }
  EXPECT_EQ(engine->pending_scans().size(), 1u);
  good_file_with(QStringLiteral("S-1"), QStringLiteral("SHORT-1"));
  tick_at(second + bound - 0.05);
  ASSERT_TRUE(wait_until([&] { return printed_cells() == QStringList{"S-1"}; }));
  ASSERT_TRUE(wait_until([&] { return engine->status() == kReady; }));
  EXPECT_EQ(std::count_if(statuses.begin(), statuses.end(), [](const AutoprintStatus& s) { return s.mode == "error"; }),
            0);

  // The same engine tells an outage that lasts the bound.
  const double third = clock.load() + 1.0;
  db.reset();
  QFile::remove(live.live_path());
  tick_at(third);
  tick_at(third + bound);
  EXPECT_EQ(engine->status(), unreadable(QStringLiteral("Файл RU Zadar не найден или не открывается")))
      << shown(*engine);
}

// While the notice shows, a label's outcome keeps the card until its restore time (long here, so
// that failed look-ups certainly come within it); then the notice is back.
TEST_F(UnreadableFixture, ALabelsOutcomeKeepsTheCardUntilItsRestoreTimeThenTheNoticeReturns) {
  make_engine(600000);
  switch_on();
  db.reset();
  QFile::remove(live.live_path());
  const double start = clock.load();
  tick_at(start);
  tick_at(start + CellAutoprintEngine::UNREADABLE_AFTER_SECONDS);
  const AutoprintStatus notice = unreadable(QStringLiteral("Файл RU Zadar не найден или не открывается"));
  ASSERT_EQ(engine->status(), notice) << shown(*engine);

  engine->print_test_label();
  const AutoprintStatus printed_test{"success", "Ячейка 123 напечатана", "Готово к следующему товару"};
  ASSERT_TRUE(wait_until([&] { return engine->status() == printed_test; }));
  for (const double after : {0.5, 1.0}) tick_at(start + CellAutoprintEngine::UNREADABLE_AFTER_SECONDS + after);
  EXPECT_EQ(engine->status(), printed_test) << shown(*engine);
  ASSERT_TRUE(engine->status_restore_pending());
  engine->_restore_ready_status();  // the restore time is over
  EXPECT_EQ(engine->status(), notice) << shown(*engine);
}

// Before the bound a damaged file makes the updating text the card's resting status, shown once
// and then left still, whichever poll finds the file so: never over a label's outcome before its
// restore time (long here, so that the polls certainly come within it), never over the notice of
// a listener that cannot read the keyboards. A good read brings the usual status back.
TEST_F(UnreadableFixture, BeforeTheBoundADamagedFileIsToldOnceAndNeverOverALabelOrTheListener) {
  struct Case {
    const char* name;
    bool label_fails_first;
    bool listener_fails;
    std::vector<AutoprintStatus> told;  // every status the card takes from the damage to the bound
  };
  const AutoprintStatus label_failed{"error", "Печать не выполнена", "Не удалось напечатать 123. Проверьте принтер."};
  const AutoprintStatus no_reader{"waiting", "Проверяю подключение сканера",
                                  "Не удалось подключиться к сканеру (Windows: 5)"};
  const Case cases[] = {
      {"the card ready", false, false, {kUpdating}},
      {"a failed label on the card", true, false, {kUpdating}},
      {"a listener that failed", false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db = std::make_unique<FixtureDb>(live.live_path());
    keyboard.fail_next_runs(c.listener_fails ? std::optional(platform::KeyboardFailure{
                                                   platform::KeyboardFailure::Stage::DeviceRegistration, 5})
                                             : std::nullopt);
    make_engine(600000);
    engine->_set_monitoring(true);
    ASSERT_TRUE(wait_until([&] {
      return engine->monitor_ready() && engine->scanner_state() != CellAutoprintEngine::ScannerState::Starting;
    }));
    const AutoprintStatus resting = c.listener_fails ? no_reader : kReady;
    ASSERT_EQ(engine->status(), resting) << shown(*engine);
    if (c.label_fails_first) {
      {
        std::lock_guard lock(printed_mutex);
        labels_fail = true;
      }
      engine->print_test_label();
      ASSERT_TRUE(wait_until([&] { return engine->status() == label_failed; }));
      ASSERT_TRUE(engine->status_restore_pending());
    }

    db.reset();
    test_support::write_noise_file(live.live_path(), 16384, 11);
    statuses.clear();
    const double start = clock.load();
    // Every poll of 0.3 s finds the damage again: a look-up each time, all within the bound.
    for (double after = 0.0; after < CellAutoprintEngine::UNREADABLE_AFTER_SECONDS - 0.1; after += 0.3) {
      const int before = lookups();
      tick_at(start + after);
      ASSERT_EQ(lookups(), before + 1) << "a look-up at +" << after << " s";
      if (c.label_fails_first) {
        ASSERT_EQ(engine->status(), label_failed) << "at +" << after << " s; " << shown(*engine);
        ASSERT_TRUE(engine->status_restore_pending()) << "the label's restore was stopped at +" << after << " s";
      }
    }
    if (c.label_fails_first) {
      EXPECT_TRUE(statuses.empty()) << texts(statuses);
      engine->_restore_ready_status();  // the restore time is over
      for (const double after : {4.95, 4.97}) tick_at(start + after);
    }
    EXPECT_EQ(statuses.size(), c.told.size()) << texts(statuses);
    EXPECT_TRUE(statuses == c.told) << texts(statuses);
    EXPECT_EQ(engine->status(), c.told.empty() ? resting : c.told.back()) << shown(*engine);

    good_file_with(QStringLiteral("G-1"), QStringLiteral("GOOD-1"));
    tick_at(start + CellAutoprintEngine::UNREADABLE_AFTER_SECONDS - 0.02);
    EXPECT_EQ(engine->status(), resting) << shown(*engine);
    engine.reset();
    std::lock_guard lock(printed_mutex);
    labels_fail = false;
  }
}

// A rollback journal beside the file that never empties (RU Zadar stopped in the middle of a
// write): no look-up starts, and that is told after the bound just as failing reads are.
TEST_F(UnreadableFixture, AJournalThatNeverEmptiesIsToldAfterTheBound) {
  make_engine();
  switch_on();
  const int before = lookups();
  test_support::write_journal_file(live.live_path(), 4096);
  const double start = clock.load() + CellAutoprintEngine::FULL_LOOKUP_HEARTBEAT_SECONDS;  // a read is due
  for (const double after : {0.0, CellAutoprintEngine::UNREADABLE_AFTER_SECONDS - 0.05}) {
    tick_at(start + after);
    EXPECT_EQ(engine->status(), kReady) << shown(*engine);
  }
  tick_at(start + CellAutoprintEngine::UNREADABLE_AFTER_SECONDS);
  EXPECT_EQ(engine->status(), unreadable(kBusyCause)) << shown(*engine);
  EXPECT_EQ(lookups(), before);
  test_support::write_journal_file(live.live_path(), 0);  // the write has ended
  tick_at(start + CellAutoprintEngine::UNREADABLE_AFTER_SECONDS + 0.5);
  EXPECT_EQ(lookups(), before + 1);
  EXPECT_EQ(engine->status(), kReady) << shown(*engine);
}

// RU Zadar writing during every read from the moment the switch goes on: each first read is
// disturbed, the card says that it connects, and after the bound that the file stays busy. Once
// the writer pauses, the first read is applied.
TEST_F(UnreadableFixture, AFileBusyFromTheStartIsToldAfterTheBound) {
  make_engine();
  auto writer = std::make_unique<WriterDuringEveryRead>(live.live_path());
  const double start = clock.load();
  engine->_set_monitoring(true);
  ASSERT_TRUE(wait_until([&] { return engine->full_lookups_started() >= 2; }, kLookupWaitMs));
  EXPECT_EQ(engine->status(), kConnecting) << shown(*engine);
  EXPECT_FALSE(engine->monitor_ready());
  clock = start + CellAutoprintEngine::UNREADABLE_AFTER_SECONDS;
  ASSERT_TRUE(wait_until([&] { return engine->status() == unreadable(kBusyCause); }, kLookupWaitMs));
  EXPECT_EQ(writer->failure(), QString());
  writer.reset();
  ASSERT_TRUE(wait_until([&] { return engine->monitor_ready(); }, kLookupWaitMs));
  EXPECT_EQ(engine->status(), kReady) << shown(*engine);
}

}  // namespace
}  // namespace velkano::printing
