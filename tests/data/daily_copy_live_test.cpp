// The daily copy beside RU Zadar's writer, a process of its own: every copy made while it commits
// is one committed state of the file and passes the integrity check, the writer is never refused
// (its busy time-out is 0), a copy that RU Zadar's commits kept from reading one state is tried
// again only when the retry's wait has passed and is made once the writer falls quiet, and a copy
// that is stopped leaves nothing behind.
#include "app/config/config.h"
#include "app/data/db/connection.h"
#include "app/data/db/consistent_read.h"
#include "app/data/db/daily_backup.h"
#include "app/data/db/errors.h"
#include "app/services/daily_copy.h"
#include "tests/support/fixture_db.h"
#include "tests/support/live_db.h"
#include "tests/support/manual_timeout.h"
#include "tests/support/wait.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace velkano;
using namespace velkano::test_support;

namespace {

const QDate kToday(2026, 3, 6);

QString copy_path(const QDate& day) {
  return QDir(config::BACKUP_DIR())
      .filePath(QStringLiteral("wb_dudov_db_%1.sqlite").arg(day.toString(QStringLiteral("yyyy-MM-dd"))));
}

QStringList temporary_files() {
  return QDir(config::BACKUP_DIR()).entryList({QStringLiteral("*.tmp*")}, QDir::Files | QDir::Hidden);
}

std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Every row of the tables RU Zadar's writer changes, in storage order: equal for two files of the
// same committed state. Nothing for a file that does not hold them.
using Contents = std::vector<std::vector<db::SqlRow>>;
Contents contents(const QString& path) {
  try {
    const db::Connection conn =
        db::Connection::open(config::file_uri(path) + QStringLiteral("?mode=ro"), SQLITE_OPEN_READONLY);
    Contents out;
    for (const char* table : {"goods_in_pick_dudov", "goods_on_way", "goods_not_in_pickpoint", "buyers"}) {
      out.push_back(conn.query(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(QLatin1String(table))));
    }
    return out;
  } catch (const db::DatabaseError&) {
    return {};
  }
}

QString integrity(const QString& path) {
  const db::Connection conn =
      db::Connection::open(config::file_uri(path) + QStringLiteral("?mode=ro"), SQLITE_OPEN_READONLY);
  return db::value_text(conn.query(QStringLiteral("PRAGMA integrity_check")).front().front());
}

// The file change counter in the live file's header, read from the file as it is now.
std::optional<std::uint32_t> change_counter(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || !file.seek(24)) return std::nullopt;
  const QByteArray bytes = file.read(4);
  if (bytes.size() != 4) return std::nullopt;
  const auto b = [&](int i) { return std::uint32_t{static_cast<unsigned char>(bytes[i])}; };
  return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

// A child process whose output is read line by line.
class LineProcess {
 public:
  LineProcess(const QString& program, const QStringList& args) {
    process_.start(program, args);
    EXPECT_TRUE(process_.waitForStarted(30000));
  }
  ~LineProcess() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished();
    }
  }
  LineProcess(const LineProcess&) = delete;
  LineProcess& operator=(const LineProcess&) = delete;

  // Reads what the process printed so far; true once a line equal to `line` has arrived since the
  // last call that found one.
  bool poll(const char* line) {
    process_.waitForReadyRead(10);
    out_ += process_.readAllStandardOutput();
    const QByteArray wanted = QByteArray(line) + '\n';
    const qsizetype at = out_.indexOf(wanted, scanned_);
    if (at < 0) return false;
    scanned_ = at + wanted.size();
    return true;
  }
  bool wait_for_line(const char* line) {
    return wait_until([&] { return poll(line); }, 120000);
  }
  void say(const char* line) { process_.write(QByteArray(line) + '\n'); }
  bool running() const { return process_.state() != QProcess::NotRunning; }

  // Waits for the process to end (its input closed) and returns all it printed.
  QByteArray finish() {
    process_.closeWriteChannel();
    // (Qt answers false for a process that has already ended.)
    if (running()) {
      EXPECT_TRUE(process_.waitForFinished(120000));
    }
    EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process_.exitCode(), 0) << process_.readAllStandardError().toStdString();
    out_ += process_.readAllStandardOutput();
    return out_;
  }

 private:
  QProcess process_;
  QByteArray out_;
  qsizetype scanned_ = 0;
};

// RU Zadar's writer (tests/support/live_writer_probe.cpp) at `pace` commits a second, falling quiet
// every `quiet_every` seconds until it is told to go on.
class WriterProcess : public LineProcess {
 public:
  WriterProcess(const QString& live_path, double pace, double quiet_every, const QString& states_dir = {})
      : LineProcess(QStringLiteral(VELKANO_LIVE_WRITER_PROBE), {live_path, QStringLiteral("600"), QString::number(pace),
                                                                states_dir, QString::number(quiet_every)}) {
    EXPECT_TRUE(wait_for_line("ready"));
  }

  void go_on() { say("go"); }

  struct State {
    std::int64_t begin_ns = 0;
    std::int64_t end_ns = 0;
  };
  // Ends the writer (it is quiet: its input closes) and returns its states; `refused` is the
  // number of its commits SQLite refused.
  std::vector<State> finish(int& refused) {
    std::vector<State> states;
    refused = -1;
    for (const QByteArray& line : LineProcess::finish().split('\n')) {
      const QList<QByteArray> words = line.split(' ');
      if (words.size() == 4 && words[0] == "state") {
        states.push_back({words[2].toLongLong(), words[3].toLongLong()});
      } else if (words.size() == 5 && words[0] == "done") {
        refused = words[2].toInt();
      }
    }
    return states;
  }
};

// A daily copy in a process of its own (tests/support/daily_copy_probe.cpp): another instance of
// the program copying the same live file into the same folder.
class CopyProcess : public LineProcess {
 public:
  explicit CopyProcess(QStringList options)
      : LineProcess(QStringLiteral(VELKANO_DAILY_COPY_PROBE),
                    QStringList{kToday.toString(QStringLiteral("yyyy-MM-dd"))} + options) {}
  // Lets a held copy go on.
  void go_on() { say("go"); }
  // How the copy ended: its last line.
  QString result() {
    const QList<QByteArray> lines = finish().trimmed().split('\n');
    return QString::fromUtf8(lines.back());
  }
};

// A point whose copy takes several of the backup's steps (1 024 pages each): more than 4 MiB.
FixtureScale several_steps() {
  FixtureScale scale;
  scale.events = 2000;
  scale.event_payload_bytes = 3000;
  return scale;
}

struct DailyCopyLive : ::testing::Test {
  LiveDbFolder live;

  void make(JournalMode mode, const FixtureScale& scale = {}) {
    FixtureDb fixture(live.live_path(), SchemaVariant::Current, mode);
    fixture.populate(scale);
  }

  void TearDown() override {
    db::set_after_read_hook({});
    db::set_opened_hook({});
  }
};

struct Copy {
  std::int64_t start_ns = 0;
  std::int64_t end_ns = 0;
  QString path;  // moved out of the copies' folder
};

TEST_F(DailyCopyLive, EveryCopyBesideAWriterProcessIsOneOfTheFilesStatesAndTheWriterIsNeverRefused) {
  for (const JournalMode mode : {JournalMode::Rollback, JournalMode::Wal}) {
    SCOPED_TRACE(mode == JournalMode::Wal ? "WAL" : "rollback journal");
    // A write-ahead-log point of several steps: the steps of a copy share one snapshot while the
    // writer commits between them.
    make(mode, mode == JournalMode::Wal ? several_steps() : FixtureScale{});
    QTemporaryDir states_dir;
    QTemporaryDir copies_dir;
    ASSERT_TRUE(states_dir.isValid() && copies_dir.isValid());
    // A busy counter's pace, falling quiet once a second as it does between clients.
    WriterProcess writer(live.live_path(), 20, 1, states_dir.path());

    // Copies back to back on a thread of their own, each moved aside once it is made.
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<Copy> copies;
    int transient = 0;
    QString failure;
    const auto fail = [&](const QString& why) {
      std::lock_guard lock(mutex);
      failure = why;
    };
    const auto failed = [&] {
      std::lock_guard lock(mutex);
      return !failure.isEmpty();
    };
    std::thread copier([&] {
      for (int n = 0; !stop; ++n) {
        Copy copy;
        copy.start_ns = steady_ns();
        try {
          db::DailyBackupOptions options;
          options.today = kToday;
          const bool made = db::perform_daily_backup(options);
          copy.end_ns = steady_ns();
          if (!made) {
            fail(QStringLiteral("today's copy was there already"));
            return;
          }
          copy.path = QDir(copies_dir.path()).filePath(QStringLiteral("copy_%1.sqlite").arg(n));
          if (!QFile::rename(copy_path(kToday), copy.path)) {
            fail(QStringLiteral("cannot move the copy aside"));
            return;
          }
          std::lock_guard lock(mutex);
          copies.push_back(copy);
        } catch (const db::DatabaseError& e) {
          if (!e.transient()) {
            fail(QString::fromUtf8(e.what()));
            return;
          }
          std::lock_guard lock(mutex);
          ++transient;
        } catch (const std::exception& e) {
          fail(QString::fromUtf8(e.what()));
          return;
        }
      }
    });
    // Each time the writer falls quiet, a copy begun in the quiet is made before it goes on, so
    // that copies are made however slowly the machine runs; five stretches of writing.
    const auto made_since = [&](std::int64_t since) {
      std::lock_guard lock(mutex);
      return std::any_of(copies.begin(), copies.end(), [&](const Copy& c) { return c.start_ns >= since; });
    };
    for (int quiet = 0; quiet < 5; ++quiet) {
      ASSERT_TRUE(writer.wait_for_line("quiet"));
      const std::int64_t since = steady_ns();
      EXPECT_TRUE(wait_until([&] { return made_since(since) || failed(); }, 120000));
      if (quiet < 4) writer.go_on();
    }
    stop = true;
    copier.join();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    int refused = 0;
    const std::vector<WriterProcess::State> states = writer.finish(refused);
    EXPECT_EQ(refused, 0) << "RU Zadar's writer was refused while the copies ran";
    ASSERT_GT(states.size(), 10u);

    std::map<std::size_t, Contents> state_contents;
    for (const Copy& copy : copies) {
      EXPECT_EQ(integrity(copy.path), QStringLiteral("ok"));
      const Contents got = contents(copy.path);
      bool matched = false;
      // State n existed from some moment of its commit until some moment of the next one.
      for (std::size_t n = 0; n < states.size() && !matched; ++n) {
        if (states[n].begin_ns > copy.end_ns) break;
        if (n + 1 < states.size() && states[n + 1].end_ns < copy.start_ns) continue;
        auto [it, added] = state_contents.try_emplace(n);
        if (added) {
          it->second = contents(QDir(states_dir.path()).filePath(QStringLiteral("state_%1.sqlite").arg(n)));
        }
        matched = it->second == got;
      }
      EXPECT_TRUE(matched) << "a copy that no state of the file had while it was made";
    }
    std::printf("copies %zu, transient %d, commits %zu\n", copies.size(), transient, states.size() - 1);
    EXPECT_GE(copies.size(), 5u);
    EXPECT_TRUE(temporary_files().isEmpty());
  }
}

// Changes the live file during every read of the road while RU Zadar's writer is busy: the seam
// after a read waits for the writer's next commit, so the read certainly overlapped one.
class OverlapEveryRead {
 public:
  explicit OverlapEveryRead(const QString& live_path) {
    db::set_after_read_hook([this, live_path] {
      ++reads_;
      if (quiet_) return;
      const auto seen = change_counter(live_path);
      const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
      while (!quiet_ && change_counter(live_path) == seen && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~OverlapEveryRead() { db::set_after_read_hook({}); }
  void fall_quiet() { quiet_ = true; }
  int reads() const { return reads_; }

 private:
  std::atomic<bool> quiet_{false};
  std::atomic<int> reads_{0};
};

TEST_F(DailyCopyLive, ACopyRefusedWhileRUZadarKeepsWritingIsTriedAgainAfterTheWaitAndMadeOnceItFallsQuiet) {
  make(JournalMode::Rollback);
  WriterProcess writer(live.live_path(), 50, 0.5);
  OverlapEveryRead overlap(live.live_path());

  auto retry_owner = std::make_unique<ManualTimeout>(daily_copy::RETRY_INTERVAL_MS);
  ManualTimeout& retry = *retry_owner;
  int reported = 0;
  daily_copy::Seams seams;
  seams.retry = std::move(retry_owner);
  seams.today = [] { return kToday; };
  seams.report_failure = [&](std::exception_ptr) { ++reported; };
  daily_copy::DailyCopyService service(std::move(seams));

  // The writer goes on whenever it falls quiet, until the test says otherwise.
  bool keep_writing = true;
  const auto wait_for_try = [&](int attempts) {
    return wait_until(
        [&] {
          if (keep_writing && writer.poll("quiet")) writer.go_on();
          return service.attempts() == attempts && !service.copying();
        },
        120000);
  };

  service.start();
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_TRUE(wait_for_try(attempt));
    EXPECT_EQ(service.last_outcome(), daily_copy::Outcome::Transient);
    // A try reads the live file the road's few times at most (fewer when RU Zadar is inside a
    // commit as a read would begin), never in a loop of its own.
    EXPECT_LE(overlap.reads(), attempt * db::LIVE_READ_ATTEMPTS);
    EXPECT_TRUE(retry.active()) << "tried again only after the retry's wait";
    EXPECT_EQ(retry.starts(), attempt);
    // Nothing more happens until the wait has passed.
    ASSERT_TRUE(run_timers_due_within(50));
    EXPECT_EQ(service.attempts(), attempt);
    EXPECT_FALSE(QFileInfo::exists(copy_path(kToday)));
    EXPECT_TRUE(temporary_files().isEmpty());
    if (attempt == 3) {
      // The writer falls quiet before the wait has passed.
      keep_writing = false;
      ASSERT_TRUE(writer.wait_for_line("quiet"));
      overlap.fall_quiet();
    }
    ASSERT_TRUE(retry.expire());
  }
  ASSERT_TRUE(wait_until([&] { return service.done(); }, 120000));
  EXPECT_EQ(service.attempts(), 4);
  EXPECT_EQ(service.last_outcome(), daily_copy::Outcome::Made);
  EXPECT_FALSE(retry.active()) << "no further try once today's copy exists";
  EXPECT_EQ(reported, 0) << "a refusal while RU Zadar writes is no failure to write out";
  EXPECT_EQ(integrity(copy_path(kToday)), QStringLiteral("ok"));
  EXPECT_EQ(contents(copy_path(kToday)), contents(live.live_path())) << "the copy is the state the writer left";
  EXPECT_TRUE(temporary_files().isEmpty());

  int refused = 0;
  writer.finish(refused);
  EXPECT_EQ(refused, 0);
}

TEST_F(DailyCopyLive, TriesEndWithTheDayOfTheStartAndOtherFailuresAreWrittenOutOnce) {
  struct Case {
    const char* name;
    std::function<bool(const QDate&, std::stop_token)> copy;
    bool next_day;  // the local date moves on while the first try runs
    daily_copy::Outcome outcome;
    int reported;
  };
  const auto refused = [](const QDate&, std::stop_token) -> bool {
    throw db::DatabaseOperationalError(db::LIVE_FILE_CHANGED_MESSAGE, SQLITE_BUSY);
  };
  const std::vector<Case> cases = {
      {"a refusal after midnight: that day's copy is the next start's", refused, true, daily_copy::Outcome::Transient,
       0},
      {"a damaged file: written out, not tried again",
       [](const QDate&, std::stop_token) -> bool { throw db::DatabaseError(db::BACKUP_INTEGRITY_MESSAGE, 0); }, false,
       daily_copy::Outcome::Failed, 1},
      {"a folder that cannot be made: written out, not tried again",
       [](const QDate&, std::stop_token) -> bool { throw db::BackupFileError("cannot create the folder"); }, false,
       daily_copy::Outcome::Failed, 1},
      {"today's copy exists", [](const QDate&, std::stop_token) { return false; }, false,
       daily_copy::Outcome::NotNeeded, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto retry_owner = std::make_unique<ManualTimeout>(daily_copy::RETRY_INTERVAL_MS);
    ManualTimeout& retry = *retry_owner;
    QDate today = kToday;
    int reported = 0;
    daily_copy::Seams seams;
    seams.copy = [&, copy = c.copy](const QDate& day, std::stop_token stop) {
      if (c.next_day) today = kToday.addDays(1);
      return copy(day, stop);
    };
    seams.retry = std::move(retry_owner);
    seams.today = [&] { return today; };
    seams.report_failure = [&](std::exception_ptr) { ++reported; };
    daily_copy::DailyCopyService service(std::move(seams));
    service.start();
    ASSERT_TRUE(wait_until([&] { return service.done(); }, 60000));
    EXPECT_EQ(service.last_outcome(), c.outcome);
    EXPECT_EQ(service.attempts(), 1);
    EXPECT_EQ(reported, c.reported);
    EXPECT_EQ(retry.starts(), 0);
  }
}

// The number of pages of the live file.
int live_pages(const QString& live_path) {
  const db::Connection conn =
      db::Connection::open(config::file_uri(live_path) + QStringLiteral("?mode=ro"), SQLITE_OPEN_READONLY);
  return static_cast<int>(std::get<std::int64_t>(conn.query(QStringLiteral("PRAGMA page_count")).front().front()));
}

constexpr int kPagesPerStep = 1024;

TEST_F(DailyCopyLive, AStoppedCopyEndsAtItsNextStepAndLeavesNoFile) {
  make(JournalMode::Rollback, several_steps());
  ASSERT_GT(live_pages(live.live_path()), kPagesPerStep) << "a point of several steps";
  // The copy is stopped after its first step, while its file is half written.
  std::stop_token copy_stop;
  std::atomic<int> steps{0};
  std::atomic<bool> written{false};
  int reported = 0;
  daily_copy::Seams seams;
  seams.copy = [&](const QDate& day, std::stop_token stop) {
    copy_stop = stop;
    db::DailyBackupOptions options;
    options.today = day;
    options.stop = stop;
    options.after_step = [&](int, int) {
      if (++steps > 1) return;
      written = !temporary_files().isEmpty();
      const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
      while (!copy_stop.stop_requested() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
    return db::perform_daily_backup(options);
  };
  seams.retry = std::make_unique<ManualTimeout>(daily_copy::RETRY_INTERVAL_MS);
  seams.today = [] { return kToday; };
  seams.report_failure = [&](std::exception_ptr) { ++reported; };
  daily_copy::DailyCopyService service(std::move(seams));
  service.start();
  ASSERT_TRUE(wait_until([&] { return steps.load() > 0; }, 60000));
  service.stop();
  EXPECT_TRUE(service.done());
  EXPECT_TRUE(written) << "the copy's file is being written";
  EXPECT_EQ(steps, 1) << "the copy went on past the stop";
  EXPECT_FALSE(QFileInfo::exists(copy_path(kToday)));
  EXPECT_TRUE(temporary_files().isEmpty());
  EXPECT_EQ(reported, 0);
  // Its result, had it been queued, is dropped; nothing starts again.
  ASSERT_TRUE(run_timers_due_within(50));
  EXPECT_EQ(service.attempts(), 1);
  EXPECT_FALSE(service.last_outcome());
}

// A write-ahead-log point of several steps, with a commit between the first step and the second:
// all steps read the snapshot the copy began with, so the backup never starts again and the copy
// is the state before the commit.
TEST_F(DailyCopyLive, TheStepsOfAWriteAheadLogCopyReadOneSnapshot) {
  FixtureDb fixture(live.live_path(), SchemaVariant::Current, JournalMode::Wal);
  fixture.keep_wal_uncheckpointed();  // the rows stay in "-wal": the copy reads a snapshot
  fixture.populate(several_steps());
  const int pages = live_pages(live.live_path());
  ASSERT_GT(pages, kPagesPerStep) << "a point of several steps";
  FixtureWriter writer(live.live_path());
  std::vector<int> remaining;
  db::DailyBackupOptions options;
  options.today = kToday;
  options.after_step = [&](int left, int) {
    remaining.push_back(left);
    if (remaining.size() == 1) {
      writer.insert_raw(QStringLiteral("buyers"), {{QStringLiteral("name"), QStringLiteral("Записан между шагами")}});
    }
  };
  ASSERT_TRUE(db::perform_daily_backup(options));
  EXPECT_EQ(static_cast<int>(remaining.size()), (pages + kPagesPerStep - 1) / kPagesPerStep)
      << "the backup started again";
  EXPECT_TRUE(std::is_sorted(remaining.rbegin(), remaining.rend())) << "the backup started again";
  const db::Connection conn =
      db::Connection::open(config::file_uri(copy_path(kToday)) + QStringLiteral("?mode=ro"), SQLITE_OPEN_READONLY);
  EXPECT_EQ(std::get<std::int64_t>(
                conn.query(QStringLiteral("SELECT COUNT(*) FROM buyers WHERE name = 'Записан между шагами'"))
                    .front()
                    .front()),
            0)
      << "the copy holds a commit made after it began";
  EXPECT_EQ(integrity(copy_path(kToday)), QStringLiteral("ok"));
}

// Two instances copying into one folder at once (the old one still copying while the new one
// starts): the second begins while the first is between its backup and its rename, and the first
// renames while the second writes. Each writes, flushes and renames only its own file, so today's
// copy is whole at every moment it exists.
TEST_F(DailyCopyLive, TwoInstancesCopyingAtOnceEachRenameOnlyTheirOwnWholeCopy) {
  make(JournalMode::Rollback);
  const Contents expected = contents(live.live_path());
  CopyProcess first({QStringLiteral("hold-whole")});
  ASSERT_TRUE(first.wait_for_line("whole"));
  CopyProcess second({QStringLiteral("hold-opened")});
  ASSERT_TRUE(second.wait_for_line("opened"));
  ASSERT_FALSE(temporary_files().isEmpty()) << "the first copy's file stays while the second begins";

  first.go_on();
  EXPECT_EQ(first.result(), QStringLiteral("made"));
  ASSERT_TRUE(QFileInfo::exists(copy_path(kToday)));
  EXPECT_EQ(integrity(copy_path(kToday)), QStringLiteral("ok"));
  EXPECT_EQ(contents(copy_path(kToday)), expected) << "today's copy is not the first instance's whole copy";

  second.go_on();
  EXPECT_EQ(second.result(), QStringLiteral("made"));
  EXPECT_EQ(integrity(copy_path(kToday)), QStringLiteral("ok"));
  EXPECT_EQ(contents(copy_path(kToday)), expected);
  EXPECT_TRUE(temporary_files().isEmpty()) << temporary_files().join(' ').toStdString();
}

// A copy whose own file cannot grow any more part-way (a full disk), while RU Zadar commits during
// the read: the failure is the copy file's, reported as such at once, never taken for a read that
// the commit cut off (whose retry would write into the half-written file). Two means, each a real
// limit on the copy's process: a file-size limit, and a file system that is full.
enum class FullDisk { FileSizeLimit, FullFileSystem };

// A small tmpfs mounted on the copies' folder for as long as the object lives.
class MountedTmpfs {
 public:
  MountedTmpfs(const QString& folder, qint64 bytes) : folder_(folder) {
    QDir().mkpath(folder);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                options.constData()) != 0) {
      error_ = std::strerror(errno);
    }
  }
  ~MountedTmpfs() {
    if (error_.empty()) ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
  }
  MountedTmpfs(const MountedTmpfs&) = delete;
  MountedTmpfs& operator=(const MountedTmpfs&) = delete;
  // Empty when mounted.
  const std::string& error() const { return error_; }

 private:
  QString folder_;
  std::string error_;
};

class DailyCopyFullDisk : public DailyCopyLive, public ::testing::WithParamInterface<FullDisk> {};

TEST_P(DailyCopyFullDisk, AFailingCopyFileIsReportedAsWhatItIsAndLeavesNothing) {
  make(JournalMode::Rollback);
  const qint64 live_size = QFileInfo(live.live_path()).size();
  std::unique_ptr<MountedTmpfs> tmpfs;
  QStringList options{QStringLiteral("hold-opened")};
  if (GetParam() == FullDisk::FileSizeLimit) {
    options << QStringLiteral("file-size-limit=%1").arg(live_size / 2);
  } else {
    // Room for the copy as it begins, so that the look at the free space lets it begin.
    tmpfs = std::make_unique<MountedTmpfs>(config::BACKUP_DIR(), live_size + 256 * 1024);
    if (!tmpfs->error().empty()) {
      GTEST_SKIP() << "a tmpfs cannot be mounted here (root with the right to mount is needed): " << tmpfs->error();
    }
  }
  CopyProcess copy(options);
  QString filler;
  int reads = 0;
  // RU Zadar commits during every read of the copy, as a busy counter does.
  const auto commit_during_reads = [&] {
    if (copy.poll("opened")) {
      ++reads;
      if (tmpfs && filler.isEmpty()) {
        // The disk fills up once the copy has begun: half of what the copy needs is left.
        filler = QDir(config::BACKUP_DIR()).filePath(QStringLiteral("filler"));
        QFile file(filler);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        const qint64 fill = QStorageInfo(config::BACKUP_DIR()).bytesAvailable() - live_size / 2;
        EXPECT_EQ(file.write(QByteArray(static_cast<qsizetype>(fill), '\0')), fill);
      }
      FixtureWriter(live.live_path())
          .insert_raw(QStringLiteral("buyers"), {{QStringLiteral("name"), QStringLiteral("Новый %1").arg(reads)}});
      copy.go_on();
    }
    return !copy.running();
  };
  ASSERT_TRUE(wait_until(commit_during_reads, 120000));
  const QString result = copy.result();
  EXPECT_TRUE(result.startsWith(QLatin1String("file-error: cannot write the daily copy: "))) << result.toStdString();
  EXPECT_EQ(reads, 1) << "the live file was read again for a failure of the copy's own file";
  EXPECT_FALSE(QFileInfo::exists(copy_path(kToday)));
  EXPECT_TRUE(temporary_files().isEmpty()) << temporary_files().join(' ').toStdString();
  if (!filler.isEmpty()) QFile::remove(filler);
}

INSTANTIATE_TEST_SUITE_P(Means, DailyCopyFullDisk, ::testing::Values(FullDisk::FileSizeLimit, FullDisk::FullFileSystem),
                         [](const ::testing::TestParamInfo<FullDisk>& info) {
                           return info.param == FullDisk::FileSizeLimit ? "FileSizeLimit" : "FullFileSystem";
                         });

}  // namespace
