// Reads of RU Zadar's live file while RU Zadar writes it: a read that overlapped a commit is never
// used (no row, figure or cell that no committed state had, and no half-written page reported as
// damage), a file that stays damaged still reads as damaged, and RU Zadar's writer is never
// refused. The deterministic cases commit or tear the file between two statements of one job; the
// last ones run every reader beside a writer process and check each answer against the states the
// file had while the answer was read.
#include "app/config/config.h"
#include "app/data/db/consistent_read.h"
#include "app/data/db/errors.h"
#include "app/data/db/page_snapshot.h"
#include "app/data/db/readonly_db.h"
#include "app/data/db/readonly_uri.h"
#include "app/data/db/schema.h"
#include "app/data/loader/payload.h"
#include "app/data/loader/table_loader.h"
#include "app/data/stats/stats_queries.h"
#include "app/features/printing/cell_lookup.h"
#include "tests/support/fixture_db.h"
#include "tests/support/live_db.h"
#include "tests/support/read_seams.h"
#include "tests/support/wait.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

using namespace velkano;
using namespace velkano::test_support;

namespace {

using data::LoadedTable;
using data::stats::PvzStatsResult;

const QDateTime kNow = QDateTime::currentDateTime();

QString live_uri() { return config::get_db_uri(config::DB_PATH()); }

// Stats compared by their figures (the pickup point's record does not change here).
using Figures = std::array<double, 9>;
Figures figures(const PvzStatsResult& r) {
  return {static_cast<double>(r.in_point_count),     r.in_point_sum,
          static_cast<double>(r.on_way_count),       r.on_way_sum,
          static_cast<double>(r.return_count),       r.return_sum,
          static_cast<double>(r.issued_today_count), r.issued_today_sum,
          static_cast<double>(r.clients_today)};
}

// What one reader gives: a section's rows, the statistics' figures or a lookup's index.
using Answer = std::variant<LoadedTable, Figures, printing::ScanIndex>;

struct Reader {
  const char* name;
  // Reads `uri`; no value when the answer is the transient "RU Zadar held the file" one.
  std::function<std::optional<Answer>(const QString& uri)> read;
};

std::optional<Answer> load(const char* table, const QString& uri) {
  LoadedTable loaded = data::load_table_data(QString::fromLatin1(table), uri, kNow);
  if (loaded.kind == data::TableKind::LoadFailure && loaded.transient) return std::nullopt;
  return Answer(std::move(loaded));
}

std::optional<Answer> stats(const QString& uri) {
  try {
    return Answer(figures(data::stats::query_pvz_stats(uri, kNow.toSecsSinceEpoch())));
  } catch (const db::DatabaseError& e) {
    if (e.transient()) return std::nullopt;
    throw;
  }
}

std::optional<Answer> full_lookup(const QString& uri) {
  try {
    const printing::CellLookupResult result = printing::load_cell_assignments_job(uri);
    if (!result.stable) return std::nullopt;
    return Answer(result.index);
  } catch (const db::DatabaseError& e) {
    // A lookup never waits: while RU Zadar's journal is there it is refused at once.
    if (e.transient()) return std::nullopt;
    throw;
  }
}

const std::vector<Reader>& readers() {
  static const std::vector<Reader> all = {
      {"warehouse", [](const QString& uri) { return load(data::ACTION_WAREHOUSE_BUYERS, uri); }},
      {"on the way", [](const QString& uri) { return load(data::GOODS_ON_WAY, uri); }},
      {"issued", [](const QString& uri) { return load(data::GOODS_NOT_IN_PICKPOINT, uri); }},
      {"statistics", stats},
      {"cell lookup", full_lookup},
  };
  return all;
}

// Counts the reads of the live file (the after-read seam runs once per read tried), running
// `then` after each.
struct ReadCounter {
  explicit ReadCounter(std::function<void()> then = {})
      : seam([this, then = std::move(then)] {
          ++reads;
          if (then) then();
        }) {}
  std::atomic<int> reads{0};
  AfterReadSeam seam;
};

// Runs `action` once, after the first statement of a job that reads one of RU Zadar's goods or
// client tables (the schema has been read by then, and some rows).
class AfterFirstDataStatement {
 public:
  explicit AfterFirstDataStatement(std::function<void()> action)
      : action_(std::move(action)), seam_([this](std::string_view sql) {
          if (done_ || sql.find("sqlite_master") != std::string_view::npos || sql.find("PRAGMA") == 0) return;
          if (sql.find("goods") == std::string_view::npos && sql.find("buyers") == std::string_view::npos) return;
          done_ = true;
          action_();
        }) {}
  bool done() const { return done_; }

 private:
  std::function<void()> action_;
  bool done_ = false;
  StatementSeam seam_;
};

struct LiveFixture : ::testing::Test {
  LiveDbFolder live;
  std::unique_ptr<FixtureDb> db;

  void make(JournalMode mode) {
    db = std::make_unique<FixtureDb>(live.live_path(), SchemaVariant::Current, mode, kNow);
    db->populate();
  }

  // What RU Zadar commits while a job reads: an item issued (its goods row deleted in the same
  // transaction), another one accepted, and hundreds of goods on the way at once (pages split).
  void commit_moves() {
    db->begin();
    db->exec(QStringLiteral(
        "INSERT INTO goods_not_in_pickpoint (goods_uid, action_unix_timestamp, status, buyer_sid) SELECT item_uid, "
        "strftime('%s','now'), 'GOODS_RECIEVED', buyer_sid FROM goods_in_pick_dudov WHERE status = 'GOODS_READY' "
        "AND cell IS NOT NULL ORDER BY id LIMIT 1"));
    db->exec(
        QStringLiteral("DELETE FROM goods_in_pick_dudov WHERE item_uid = (SELECT goods_uid FROM "
                       "goods_not_in_pickpoint ORDER BY id DESC LIMIT 1)"));
    db->exec(QStringLiteral(
        "INSERT INTO goods_in_pick_dudov (item_uid, cell, place, scanned_code, status, buyer_sid, price) SELECT "
        "item_uid, '7', '7', 'SC-' || item_uid, 'GOODS_READY', buyer_sid, price FROM goods_on_way WHERE status = "
        "'GOODS_ON_WAY' AND item_uid NOT IN (SELECT item_uid FROM goods_in_pick_dudov WHERE item_uid IS NOT NULL) "
        "ORDER BY id LIMIT 1"));
    for (int i = 0; i < 300; ++i) {
      db->insert("goods_on_way", {{"item_uid", QStringLiteral("BULK-%1").arg(i)},
                                  {"shk", std::int64_t{700000000} + i},
                                  {"info", product_json(QStringLiteral("name"), QString(120, QChar(0x0416)))},
                                  {"price", std::int64_t{300}},
                                  {"status", QStringLiteral("GOODS_ON_WAY")},
                                  {"status_updated", iso_local(kNow)}});
    }
    db->commit();
  }

  // A commit on a file system whose write times are coarse or late: every whole price of the
  // goods in the point and on the way one rouble less, and one cell changed, in place (no value
  // grows, so no page is added and the file keeps its size), and the file given back the times it
  // had. Only the header's change counter tells it.
  void commit_in_place() {
    const QByteArray path = live.live_path().toUtf8();
    struct stat status {};
    ASSERT_EQ(::stat(path.constData(), &status), 0);
    db->begin();
    for (const char* table : {"goods_in_pick_dudov", "goods_on_way"}) {
      db->exec(QStringLiteral("UPDATE %1 SET price = price - 1 WHERE typeof(price) = 'integer' AND price > 1")
                   .arg(QLatin1String(table)));
    }
    db->exec(QStringLiteral("UPDATE goods_in_pick_dudov SET cell = '99' WHERE id = 1"));
    db->commit();
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    struct stat now {};
    ASSERT_EQ(::stat(path.constData(), &now), 0);
    ASSERT_EQ(now.st_size, status.st_size) << "the commit was meant to keep the file's size";
  }
};

// The file's bytes after the first page, zeroed and later put back: what a reader sees of a file
// in the middle of a commit that rewrites most of it. The header's change counter moves as a
// commit's first page write moves it.
class TornFile {
 public:
  explicit TornFile(const QString& path) : path_(path) {
    QFile file(path_);
    file.open(QIODevice::ReadOnly);
    original_ = file.readAll();
  }
  void tear() {
    QByteArray torn = original_;
    const int page = (static_cast<unsigned char>(torn[16]) << 8) | static_cast<unsigned char>(torn[17]);
    std::fill(torn.begin() + page, torn.end(), '\0');
    torn[27] = static_cast<char>(torn[27] + 1);
    write(torn);
  }
  void mend() {
    QByteArray whole = original_;
    whole[27] = static_cast<char>(whole[27] + 1);
    write(whole);
  }

 private:
  void write(const QByteArray& bytes) {
    QFile file(path_);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write(bytes);
  }
  QString path_;
  QByteArray original_;
};

// Each row commits between two statements of one read, in the journal modes given: the read that
// overlapped the commit is never the answer. A read transaction in WAL mode keeps the snapshot of
// its start; an immutable read in rollback-journal mode sees no snapshot, so the road must tell
// that the file changed and read again.
TEST_F(LiveFixture, ACommitBetweenTwoStatementsOfAReadIsNeverShownAndTheReadIsTriedAgain) {
  struct Row {
    const char* name;
    std::vector<JournalMode> modes;
    void (LiveFixture::*commit)();
    // The commit moves the sums of the goods in the point and of those on the way, so a read of
    // the statistics that took one before it and the other after it gave a pair no state had.
    bool moves_both_sums;
  };
  const Row rows[] = {
      {"RU Zadar's moves", {JournalMode::Rollback, JournalMode::Wal}, &LiveFixture::commit_moves, false},
      // Nothing but the header's change counter tells this commit from no commit.
      {"a commit that left the file's times and size as they were",
       {JournalMode::Rollback},
       &LiveFixture::commit_in_place,
       true},
  };
  for (const Row& row : rows) {
    for (const JournalMode mode : row.modes) {
      for (const Reader& reader : readers()) {
        SCOPED_TRACE(std::string(row.name) + ", " + reader.name +
                     (mode == JournalMode::Wal ? " (WAL)" : " (rollback journal)"));
        make(mode);
        const std::optional<Answer> before = reader.read(live_uri());
        ReadCounter counter;
        std::optional<Answer> during;
        {
          AfterFirstDataStatement commit([&] { (this->*row.commit)(); });
          during = reader.read(live_uri());
          ASSERT_TRUE(commit.done());
        }
        const std::optional<Answer> after = reader.read(live_uri());
        ASSERT_TRUE(before && during && after);
        ASSERT_NE(*before, *after) << "the commit must change what this reader gives";
        if (const auto* figures_before = std::get_if<Figures>(&*before); figures_before && row.moves_both_sums) {
          const Figures& figures_after = std::get<Figures>(*after);
          ASSERT_NE((*figures_before)[1], figures_after[1]) << "the sum of the goods in the point";
          ASSERT_NE((*figures_before)[3], figures_after[3]) << "the sum of the goods on the way";
        }
        if (mode == JournalMode::Rollback) {
          // Immutable reads see no snapshot: the read that overlapped the commit was read again.
          EXPECT_EQ(*during, *after);
          EXPECT_EQ(counter.reads, 3);
        } else {
          // The read transaction kept one snapshot: the state before the commit, read once.
          EXPECT_EQ(*during, *before);
          EXPECT_EQ(counter.reads, 2);
        }
        db.reset();
      }
    }
  }
}

// An immutable connection takes the file's size when it opens: a commit that grows the file
// before the first page is read leaves it reading zeros past the old end ("malformed") while the
// file itself, before and after the read, is one committed state.
TEST_F(LiveFixture, ACommitThatGrowsTheFileRightAfterTheConnectionOpensIsReadAgain) {
  for (const Reader& reader : readers()) {
    SCOPED_TRACE(reader.name);
    make(JournalMode::Rollback);
    ReadCounter counter;
    std::optional<Answer> during;
    bool committed = false;
    {
      OpenedSeam commit([&] {
        if (!std::exchange(committed, true)) commit_moves();
      });
      during = reader.read(live_uri());
    }
    ASSERT_TRUE(committed);
    const std::optional<Answer> after = reader.read(live_uri());
    ASSERT_TRUE(during && after);
    EXPECT_EQ(*during, *after);
    EXPECT_EQ(counter.reads, 3);
    db.reset();
  }
}

TEST_F(LiveFixture, AHalfWrittenFileIsReadAgainWhileAFileThatStaysDamagedReadsAsDamaged) {
  for (const Reader& reader : readers()) {
    SCOPED_TRACE(reader.name);
    make(JournalMode::Rollback);
    db->close();
    const std::optional<Answer> whole = reader.read(live_uri());
    ASSERT_TRUE(whole);
    TornFile file(live.live_path());
    {
      bool torn = true;
      ReadCounter counter([&] {
        if (std::exchange(torn, false)) file.mend();
      });
      AfterFirstDataStatement tear([&] { file.tear(); });
      const std::optional<Answer> during = reader.read(live_uri());
      ASSERT_TRUE(tear.done());
      ASSERT_TRUE(during) << "a torn read is never an answer, nor an error";
      EXPECT_EQ(*during, *whole);
      EXPECT_EQ(counter.reads, 2);
    }
    // Damaged for good: the same bytes, with nothing changing, are the broken-data road.
    file.tear();
    if (std::string(reader.name) == "cell lookup" || std::string(reader.name) == "statistics") {
      EXPECT_THROW(
          {
            try {
              reader.read(live_uri());
            } catch (const db::DatabaseError& e) {
              EXPECT_FALSE(e.transient()) << e.what();
              throw;
            }
          },
          db::DatabaseError);
    } else {
      const std::optional<Answer> damaged = reader.read(live_uri());
      ASSERT_TRUE(damaged);
      const auto& table = std::get<LoadedTable>(*damaged);
      EXPECT_EQ(table.kind, data::TableKind::LoadFailure);
      EXPECT_FALSE(table.transient);
    }
    db.reset();
  }
}

TEST_F(LiveFixture, AReadThatKeepsOverlappingCommitsIsTransientAfterAFewTries) {
  make(JournalMode::Rollback);
  int commits = 0;
  ReadCounter counter([&] { db->insert("employee_events", {{"event", QStringLiteral("write %1").arg(++commits)}}); });
  const LoadedTable loaded = data::load_table_data(QString::fromLatin1(data::GOODS_ON_WAY), live_uri(), kNow);
  EXPECT_EQ(loaded.kind, data::TableKind::LoadFailure);
  EXPECT_TRUE(loaded.transient);
  EXPECT_EQ(counter.reads, db::LIVE_READ_ATTEMPTS);
  try {
    data::stats::query_pvz_stats(live_uri());
    ADD_FAILURE() << "a read that never saw one state gave figures";
  } catch (const db::DatabaseError& e) {
    EXPECT_TRUE(e.transient());
    EXPECT_TRUE(db::is_changed_read(e));
    EXPECT_TRUE(db::is_transient_failure_text(e.what()));
  }
}

// RU Zadar as a process of its own: opens the file, commits one goods row with the scanned code
// `code` and closes (in WAL mode its close checkpoints the log into the file and removes it, as RU
// Zadar's start and end do). False when it could not commit (the file was locked).
bool ru_zadar_commits_one_row(const QString& path, const QString& code) {
  QProcess writer;
  writer.start(QStringLiteral(VELKANO_CELL_WRITER_PROBE), {path, QStringLiteral("5"), code});
  EXPECT_TRUE(writer.waitForFinished(60000));
  return writer.exitStatus() == QProcess::NormalExit && writer.exitCode() == 0;
}

// RU Zadar as a process of its own that stays open in WAL mode: each commit() commits one goods
// row, checkpoints it into the file and truncates the log to 0 bytes, and returns once the writer
// has answered. The log stays beside the file, empty, until the object ends.
class WriterThatStaysOpen {
 public:
  explicit WriterThatStaysOpen(const QString& path) {
    writer_.start(QStringLiteral(VELKANO_CELL_WRITER_PROBE),
                  {path, QStringLiteral("--each-line"), QStringLiteral("--empty-log")});
  }
  ~WriterThatStaysOpen() {
    writer_.closeWriteChannel();  // its stdin ends, and so does the writer
    if (!writer_.waitForFinished(60000)) writer_.kill();
    writer_.waitForFinished(60000);
  }
  WriterThatStaysOpen(const WriterThatStaysOpen&) = delete;
  WriterThatStaysOpen& operator=(const WriterThatStaysOpen&) = delete;

  ::testing::AssertionResult commit() {
    const QByteArray answer = "committed " + QByteArray::number(++commits_) + "\n";
    writer_.write("\n");
    while (!out_.contains(answer)) {
      if (!writer_.waitForReadyRead(60000)) {
        return ::testing::AssertionFailure() << "the writer did not commit: " << writer_.errorString().toStdString()
                                             << "; " << writer_.readAllStandardError().toStdString();
      }
      out_ += writer_.readAllStandardOutput();
    }
    return ::testing::AssertionSuccess();
  }

 private:
  QProcess writer_;
  QByteArray out_;
  int commits_ = 0;
};

// The goods in the point as the file holds them now, read as any reader of it would.
std::int64_t goods_in_point_now(const QString& path) {
  const db::Connection now =
      db::Connection::open(config::file_uri(path) + QStringLiteral("?mode=ro"), SQLITE_OPEN_READONLY);
  return std::get<std::int64_t>(now.query(QStringLiteral("SELECT count(*) FROM goods_in_pick_dudov")).at(0).at(0));
}

// The file's format versions (header bytes 18 and 19): 1 rollback journal, 2 write-ahead log.
std::pair<int, int> format_versions(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {-1, -1};
  const QByteArray header = file.read(20);
  if (header.size() < 20) return {-1, -1};
  return {static_cast<unsigned char>(header[18]), static_cast<unsigned char>(header[19])};
}

// After a direct read that a commit overtook, the road reads a copy of the file's pages, unless
// the job copies the pages itself (the daily copy): RU Zadar commits after each of the first
// `commits` reads here. The job's statements on the file itself tell the direct reads from the
// copies; the answer is the state the last read found, and the copy is a sound database. In WAL
// mode the file is read directly while its log is empty or gone, and the file's header still says
// WAL when its pages are copied: the log gone (a writer that closes) and the log there at 0 bytes
// (a writer that stays open and truncates it at its checkpoints) are each a row.
TEST_F(LiveFixture, AnOvertakenReadIsAnsweredFromACopyOfThePagesUnlessTheJobCopiesThemItself) {
  struct Row {
    const char* name;
    JournalMode mode;
    bool copies;
    int commits;
    int direct_reads;
    int copy_reads;
    bool answered;
    bool writer_stays_open = false;
  };
  const Row rows[] = {
      {"one commit", JournalMode::Rollback, true, 1, db::LIVE_DIRECT_READS, 1, true},
      {"one commit, the job copying the pages itself", JournalMode::Rollback, false, 1, 2, 0, true},
      {"commits through every copy", JournalMode::Rollback, true, db::LIVE_READ_ATTEMPTS, db::LIVE_DIRECT_READS,
       db::LIVE_READ_ATTEMPTS - db::LIVE_DIRECT_READS, false},
      {"commits through every read, the job copying the pages itself", JournalMode::Rollback, false,
       db::LIVE_READ_ATTEMPTS, db::LIVE_READ_ATTEMPTS, 0, false},
      {"one commit in WAL mode by a writer that closes its log", JournalMode::Wal, true, 1, db::LIVE_DIRECT_READS, 1,
       true},
      {"one commit in WAL mode by a writer that stays open and empties its log", JournalMode::Wal, true, 1,
       db::LIVE_DIRECT_READS, 1, true, true},
  };
  const QString log = live.live_path() + QStringLiteral("-wal");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    make(row.mode);
    db->close();  // RU Zadar's writes come from a process of its own; in WAL mode its log is gone
    ASSERT_FALSE(QFileInfo::exists(log));
    const std::pair<int, int> versions = format_versions(live.live_path());
    ASSERT_EQ(versions, row.mode == JournalMode::Wal ? std::pair(2, 2) : std::pair(1, 1));
    std::optional<WriterThatStaysOpen> open_writer;
    if (row.writer_stays_open) {
      open_writer.emplace(live.live_path());
      ASSERT_TRUE(open_writer->commit());  // before the reads: the log is there, empty, from the first
      ASSERT_TRUE(QFileInfo::exists(log));
      ASSERT_EQ(QFileInfo(log).size(), 0);
    }
    int commits = 0;
    ReadCounter counter([&] {
      if (open_writer) {
        EXPECT_TRUE(QFileInfo::exists(log) && QFileInfo(log).size() == 0) << "a read found no log, or frames in it";
      }
      if (commits < row.commits) {
        ++commits;
        if (open_writer) {
          EXPECT_TRUE(open_writer->commit());
        } else {
          EXPECT_TRUE(ru_zadar_commits_one_row(live.live_path(), QStringLiteral("NEW-%1").arg(commits)));
        }
      }
    });
    std::atomic<int> direct{0};
    StatementSeam statements([&](std::string_view sql) {
      if (sql.find("count(*) FROM goods_in_pick_dudov") != std::string_view::npos) ++direct;
    });
    db::ReadOptions options;
    options.snapshot = row.copies;
    std::optional<std::int64_t> goods;
    try {
      goods = db::consistent_read(
          live_uri(),
          [](const db::ReadOnlyConnection& conn) {
            const QString sound = db::value_text(conn.query(QStringLiteral("PRAGMA integrity_check")).at(0).at(0));
            EXPECT_EQ(sound, QStringLiteral("ok"));
            return std::get<std::int64_t>(
                conn.query(QStringLiteral("SELECT count(*) FROM goods_in_pick_dudov")).at(0).at(0));
          },
          options);
    } catch (const db::DatabaseError& e) {
      EXPECT_TRUE(db::is_changed_read(e)) << e.what();
    }
    EXPECT_EQ(goods.has_value(), row.answered);
    EXPECT_EQ(direct, row.direct_reads);
    EXPECT_EQ(counter.reads - direct, row.copy_reads);
    if (goods) {
      EXPECT_EQ(*goods, goods_in_point_now(live.live_path())) << "the state after the last commit";
    }
    EXPECT_EQ(format_versions(live.live_path()), versions) << "the live file was written";
    open_writer.reset();
    db.reset();
  }
}

// A direct read that RU Zadar overtakes stops at once rather than at the end of its job: here a
// statement that would run for a minute or more is stopped by what RU Zadar does while it runs, and
// the copy of the pages answers. A write that RU Zadar rolls back leaves the file as it was, yet
// the read it stopped is no answer, nor a failure to pass on. The first sign of a commit is its
// journal, made empty before any page changes: a copy taken that early holds the state before the
// commit, a state the file had as much as the one after it.
TEST_F(LiveFixture, ADirectReadStopsAsSoonAsRUZadarWritesAndTheCopyAnswers) {
  struct Row {
    const char* name;
    bool commits;  // false: the write is rolled back
  };
  for (const Row& row : {Row{"a commit", true}, Row{"a write rolled back", false}}) {
    SCOPED_TRACE(row.name);
    make(JournalMode::Rollback);
    db->close();
    const std::int64_t goods_before = goods_in_point_now(live.live_path());
    std::atomic<bool> started{false};
    std::atomic<bool> stopped{false};
    std::atomic<bool> released{false};  // the write is gone before the stopped read's end
    std::thread ru_zadar([&] {
      while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (row.commits) {
        FixtureWriter(live.live_path())
            .insert_raw(QStringLiteral("goods_in_pick_dudov"), {{"item_uid", QStringLiteral("NEW")}});
        return;
      }
      {
        const HeldWrite write(live.live_path());
        for (int i = 0; i < 60000 && !stopped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      released = true;
    });
    int runs = 0;
    QString first_failure;
    std::optional<std::int64_t> goods;
    db::ReadOptions options;
    options.timeout_seconds = 60;  // the copy waits for the write to end, however slowly it ends here
    try {
      goods = db::consistent_read(
          live_uri(),
          [&](const db::ReadOnlyConnection& conn) {
            if (runs++ == 0) {
              started = true;
              try {
                conn.query(
                    QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                                   "300000000) SELECT count(*) FROM n"));
              } catch (const db::DatabaseError& e) {
                first_failure = QString::fromUtf8(e.what());
                stopped = true;
                for (int i = 0; i < 60000 && !row.commits && !released; ++i) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                throw;
              }
            }
            return std::get<std::int64_t>(
                conn.query(QStringLiteral("SELECT count(*) FROM goods_in_pick_dudov")).at(0).at(0));
          },
          options);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    started = true;
    stopped = true;
    ru_zadar.join();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(first_failure, QStringLiteral("interrupted"));
    const std::int64_t goods_after = goods_in_point_now(live.live_path());
    ASSERT_EQ(goods_after, goods_before + (row.commits ? 1 : 0));
    ASSERT_TRUE(goods.has_value());
    EXPECT_TRUE(*goods == goods_before || *goods == goods_after)
        << *goods << " goods: neither the state before RU Zadar's write (" << goods_before << ") nor the one it left ("
        << goods_after << ")";
    db.reset();
  }
}

// The bytes this process holds in memory (its resident set), from the system's own count.
std::int64_t resident_bytes() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLongLong() * 1024;
  }
  return -1;
}

// The copy of the pages is held once, for the job alone, and given back to the system with it:
// memory the allocator kept would stay with the process after every overtaken read.
TEST_F(LiveFixture, ACopyOfThePagesIsHeldOnlyWhileItsJobRuns) {
  db = std::make_unique<FixtureDb>(live.live_path(), SchemaVariant::Current, JournalMode::Rollback, kNow);
  FixtureScale scale;
  scale.events = 40000;  // some megabytes, well above what a read holds besides
  db->populate(scale);
  const auto file_bytes = static_cast<std::int64_t>(QFileInfo(live.live_path()).size());
  bool committed = false;
  ReadCounter counter([&] {
    if (!std::exchange(committed, true)) db->insert("employee_events", {{"event", QStringLiteral("w")}});
  });
  std::int64_t held = 0;
  std::int64_t resident_during = 0;
  db::consistent_read(live_uri(), [&](const db::ReadOnlyConnection& conn) {
    conn.query(QStringLiteral("SELECT count(*) FROM employee_events"));
    held = db::page_copy_bytes_held();
    resident_during = resident_bytes();
  });
  const std::int64_t resident_after = resident_bytes();
  ASSERT_EQ(counter.reads, 2) << "answered from a copy";
  EXPECT_GE(held, file_bytes) << "the job ran on a copy in memory";
  EXPECT_LT(held, 2 * file_bytes) << "the pages were held more than once";
  EXPECT_EQ(db::page_copy_bytes_held(), 0) << "the copy outlived its job";
  EXPECT_GE(resident_during - resident_after, file_bytes / 2) << "the copy's memory stayed with the process";
}

// The schema a read lists is cached only once the read is known to have seen one state: until
// then no other reader can take it, and a read that overlapped a commit caches nothing.
TEST_F(LiveFixture, ASchemaListedByAReadReachesTheCacheOnlyWhenTheReadSawOneState) {
  make(JournalMode::Rollback);
  const auto cached = [] {
    for (const auto& [address, version] : db::schema_cache_keys()) {
      if (address == db::force_readonly_uri(live_uri())) return true;
    }
    return false;
  };
  ASSERT_FALSE(cached());
  {
    AfterReadSeam commit([&] { db->insert("employee_events", {{"event", QStringLiteral("w")}}); });
    EXPECT_THROW(db::consistent_read(live_uri(),
                                     [](const db::ReadOnlyConnection& conn) {
                                       return db::get_database_schema(conn, live_uri())->tables.size();
                                     }),
                 db::DatabaseOperationalError);
  }
  EXPECT_FALSE(cached()) << "a schema of reads that never saw one state was cached";

  bool cached_during_the_read = true;
  const std::size_t tables = db::consistent_read(live_uri(), [&](const db::ReadOnlyConnection& conn) {
    const auto schema = db::get_database_schema(conn, live_uri());
    EXPECT_EQ(db::get_database_schema(conn, live_uri()), schema) << "the read finds its own schema again";
    cached_during_the_read = cached();
    return schema->tables.size();
  });
  EXPECT_GT(tables, 5u);
  EXPECT_FALSE(cached_during_the_read);
  EXPECT_TRUE(cached());
}

// A read of the live file opens no handle of its own beside SQLite's: closing a second handle of a
// file drops every POSIX lock the process holds on it. Here this process reads the live file with
// SQLite's normal locks (as any other reader of the file in this process may) while a read of the road runs; RU Zadar
// (a process of its own) must still find the file locked, and can write once the lock is let go.
TEST_F(LiveFixture, AReadLeavesTheLocksThisProcessHoldsOnTheLiveFile) {
  make(JournalMode::Rollback);
  db->close();
  const auto ru_zadar_commits = [&] { return ru_zadar_commits_one_row(live.live_path(), QStringLiteral("LOCKED-1")); };
  {
    const db::Connection copy =
        db::Connection::open(config::file_uri(live.live_path()) + QStringLiteral("?mode=ro"), SQLITE_OPEN_READONLY);
    copy.exec(QStringLiteral("BEGIN"));
    ASSERT_FALSE(copy.query(QStringLiteral("SELECT count(*) FROM goods_in_pick_dudov")).empty());  // shared lock
    ASSERT_TRUE(stats(live_uri()));
    ASSERT_TRUE(full_lookup(live_uri()));
    EXPECT_FALSE(ru_zadar_commits()) << "the shared lock of the copy was lost";
    copy.exec(QStringLiteral("COMMIT"));
  }
  EXPECT_TRUE(ru_zadar_commits());
}

// ---- Beside a writer process ---------------------------------------------------------------------

struct Read {
  std::size_t reader = 0;
  std::int64_t start_ns = 0;
  std::int64_t end_ns = 0;
  std::optional<Answer> answer;  // none: transient
  QString error;                 // a failure that is not transient
};

struct State {
  std::int64_t begin_ns = 0;
  std::int64_t end_ns = 0;
};

std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// How the writer process stands, for a failure's message: running, or its exit code or crash, and
// what it wrote on its error output.
std::string writer_end(QProcess& writer) {
  std::string text = writer.state() != QProcess::NotRunning ? "still running"
                     : writer.exitStatus() == QProcess::CrashExit
                         ? "crashed (" + writer.errorString().toStdString() + ")"
                         : "exit code " + std::to_string(writer.exitCode());
  const QByteArray errors = writer.readAllStandardError();
  return text + (errors.isEmpty() ? ", nothing on its error output" : ", its error output:\n" + errors.toStdString());
}

// RU Zadar's writer process (tests/support/live_writer_probe.cpp), started with `args` and run
// until it reports that its first state is known, for `bound` at the most; its output so far in
// `out`.
void start_writer(QProcess& writer, const QStringList& args, QByteArray& out,
                  std::chrono::seconds bound = std::chrono::seconds(120)) {
  const auto give_up = std::chrono::steady_clock::now() + bound;
  const auto left_ms = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 1));
  };
  writer.start(QStringLiteral(VELKANO_LIVE_WRITER_PROBE), args);
  ASSERT_TRUE(writer.waitForStarted(left_ms())) << writer.errorString().toStdString();
  while (!out.contains("ready\n")) {
    ASSERT_TRUE(std::chrono::steady_clock::now() < give_up && writer.waitForReadyRead(left_ms()))
        << "RU Zadar's writer was not ready within " << bound.count() << " s: " << writer_end(writer);
    out += writer.readAllStandardOutput();
  }
}

// Once the writer has ended: the states its output reports, in order; it ended well, and RU Zadar
// was never refused.
void take_writer_report(QProcess& writer, QByteArray& out, std::vector<State>& states) {
  ASSERT_TRUE(writer.state() == QProcess::NotRunning && writer.exitStatus() == QProcess::NormalExit &&
              writer.exitCode() == 0)
      << "RU Zadar's writer: " << writer_end(writer);
  out += writer.readAllStandardOutput();
  int refused = -1;
  for (const QByteArray& line : out.split('\n')) {
    const QList<QByteArray> words = line.split(' ');
    if (words.size() == 4 && words[0] == "state") {
      ASSERT_EQ(words[1].toInt(), static_cast<int>(states.size()));
      states.push_back({words[2].toLongLong(), words[3].toLongLong()});
    } else if (words.size() == 5 && words[0] == "done") {
      refused = words[2].toInt();
    }
  }
  EXPECT_EQ(refused, 0) << "RU Zadar's writer was refused";
}

// Readers of the live file, each in a loop of its own on a thread, with `pause` between two reads,
// until stopped.
class ReaderLoops {
 public:
  ReaderLoops(const std::vector<std::size_t>& which, std::chrono::milliseconds pause) {
    for (const std::size_t r : which) {
      threads_.emplace_back([this, r, pause] {
        while (!stop_) {
          Read read;
          read.reader = r;
          read.start_ns = steady_ns();
          try {
            read.answer = readers()[r].read(live_uri());
          } catch (const std::exception& e) {
            read.error = QString::fromUtf8(e.what());
          }
          read.end_ns = steady_ns();
          {
            std::lock_guard lock(mutex_);
            reads_.push_back(std::move(read));
          }
          for (auto waited = std::chrono::milliseconds(0); waited < pause && !stop_; waited += kStep) {
            std::this_thread::sleep_for(kStep);
          }
        }
      });
    }
  }
  ~ReaderLoops() { stop(); }
  ReaderLoops(const ReaderLoops&) = delete;
  ReaderLoops& operator=(const ReaderLoops&) = delete;

  // Every reader of `which` began a read at `since` or later; with `answered`, one that was answered
  // (not transient, no failure).
  bool each_read_since(std::int64_t since, const std::vector<std::size_t>& which, bool answered = false) {
    std::lock_guard lock(mutex_);
    return std::all_of(which.begin(), which.end(), [&](std::size_t r) {
      return std::any_of(reads_.begin(), reads_.end(), [&](const Read& read) {
        return read.reader == r && read.start_ns >= since && (!answered || read.answer.has_value());
      });
    });
  }

  // Ends the loops once their reads have ended; the reads they made.
  const std::vector<Read>& stop() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    return reads_;
  }

 private:
  static constexpr std::chrono::milliseconds kStep{10};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Read> reads_;
  std::vector<std::thread> threads_;
};

// Runs every reader in a loop of its own beside the writer process until it ends, then checks
// each answer against the answers of the states the file had while it was read.
void run_beside_writer(const QString& live_path, double pace) {
  QTemporaryDir states_dir;
  ASSERT_TRUE(states_dir.isValid());
  QProcess writer;
  QByteArray out;
  ASSERT_NO_FATAL_FAILURE(start_writer(
      writer, {live_path, QStringLiteral("6"), QString::number(pace), states_dir.path(), QStringLiteral("1")}, out));
  std::vector<std::size_t> every_reader(readers().size());
  for (std::size_t r = 0; r < every_reader.size(); ++r) every_reader[r] = r;
  ReaderLoops loops(every_reader, std::chrono::milliseconds(0));
  // Each time the writer falls quiet, every reader finishes a read begun in the quiet before the
  // writer goes on, so that each has its answers however slowly it runs.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(4);
  qsizetype scanned = 0;
  while (writer.state() != QProcess::NotRunning && std::chrono::steady_clock::now() < give_up) {
    writer.waitForFinished(50);
    out += writer.readAllStandardOutput();
    for (qsizetype at; (at = out.indexOf("quiet\n", scanned)) >= 0;) {
      scanned = at + 6;
      const std::int64_t since = steady_ns();
      test_support::wait_until([&] { return loops.each_read_since(since, every_reader); }, 60000);
      writer.write("go\n");
    }
  }
  const std::vector<Read>& reads = loops.stop();
  std::vector<State> states;
  ASSERT_NO_FATAL_FAILURE(take_writer_report(writer, out, states));
  ASSERT_GT(states.size(), 10u);

  std::map<std::pair<std::size_t, std::size_t>, std::optional<Answer>> expected;
  const auto answer_of = [&](std::size_t reader, std::size_t state) -> const std::optional<Answer>& {
    auto [it, added] = expected.try_emplace({reader, state});
    if (added) {
      const QString copy = QDir(states_dir.path()).filePath(QStringLiteral("state_%1.sqlite").arg(state));
      it->second = readers()[reader].read(config::get_db_uri(copy));
    }
    return it->second;
  };
  std::vector<int> usable(readers().size(), 0);
  std::vector<int> transient(readers().size(), 0);
  for (const Read& read : reads) {
    const char* name = readers()[read.reader].name;
    ASSERT_TRUE(read.error.isEmpty()) << name << ": " << read.error.toStdString();
    if (!read.answer) {
      ++transient[read.reader];
      continue;
    }
    ++usable[read.reader];
    // State n existed from some moment of its commit until some moment of the next one.
    bool matched = false;
    for (std::size_t n = 0; n < states.size() && !matched; ++n) {
      if (states[n].begin_ns > read.end_ns) break;
      if (n + 1 < states.size() && states[n + 1].end_ns < read.start_ns) continue;
      const std::optional<Answer>& want = answer_of(read.reader, n);
      matched = want && *want == *read.answer;
    }
    EXPECT_TRUE(matched) << name << ": an answer that no state of the file had while it was read";
  }
  for (std::size_t r = 0; r < readers().size(); ++r) {
    std::printf("%-12s usable %4d transient %4d\n", readers()[r].name, usable[r], transient[r]);
    EXPECT_GT(usable[r], 0) << readers()[r].name << " got no answer beside the writer";
  }
  std::printf("commits %zu\n", states.size() - 1);
}

TEST_F(LiveFixture, EveryAnswerBesideAWriterProcessIsOneOfTheFilesStatesInRollbackJournalMode) {
  make(JournalMode::Rollback);
  db->close();
  run_beside_writer(live.live_path(), 40);
}

TEST_F(LiveFixture, EveryAnswerBesideAWriterProcessIsOneOfTheFilesStatesInWalMode) {
  make(JournalMode::Wal);
  db->close();
  run_beside_writer(live.live_path(), 40);
}

// ---- A large point beside a writer at a working pace ---------------------------------------------

// The states of the file as the writer kept them with "pages": state 0 whole, every later one as
// the pages its commit changed. state_file(n) writes state n whole into `dir` and gives its path.
class WriterStates {
 public:
  explicit WriterStates(const QString& dir) : dir_(dir) {
    QFile first(QDir(dir_).filePath(QStringLiteral("state_0.sqlite")));
    if (first.open(QIODevice::ReadOnly)) image_ = first.readAll();
    const int stored =
        image_.size() > 17 ? (static_cast<unsigned char>(image_[16]) << 8) | static_cast<unsigned char>(image_[17]) : 0;
    page_ = stored == 1 ? 65536 : stored;
  }

  // States are asked for in increasing order.
  QString state_file(std::size_t n) {
    for (; at_ < n; ++at_) apply(at_ + 1);
    const QString path = QDir(dir_).filePath(QStringLiteral("whole_%1.sqlite").arg(n));
    QFile file(path);
    if (!QFileInfo::exists(path) && (!file.open(QIODevice::WriteOnly) || file.write(image_) != image_.size())) {
      ADD_FAILURE() << "cannot write state " << n;
    }
    return path;
  }
  void forget(std::size_t n) { QFile::remove(QDir(dir_).filePath(QStringLiteral("whole_%1.sqlite").arg(n))); }

 private:
  template <typename T>
  static T get_le(const QByteArray& bytes, qsizetype at) {
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= T{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    return value;
  }
  void apply(std::size_t n) {
    QFile file(QDir(dir_).filePath(QStringLiteral("state_%1.pages").arg(n)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "state " << n;
    const QByteArray pages = file.readAll();
    image_.resize(static_cast<qsizetype>(get_le<std::uint64_t>(pages, 0)));
    for (qsizetype at = 8; at + 4 <= pages.size(); at += 4 + page_) {
      const qsizetype offset = static_cast<qsizetype>(get_le<std::uint32_t>(pages, at)) * page_;
      std::copy_n(pages.constData() + at + 4, std::min<qsizetype>(page_, image_.size() - offset),
                  image_.data() + offset);
    }
  }

  QString dir_;
  QByteArray image_;
  qsizetype page_ = 4096;
  std::size_t at_ = 0;
};

// The bounds of the waits of one pace of the large point: the writer's start (it copies the whole
// point once), its writing until the readers have what they need, and its stop once told. Each is
// one that only a hang reaches; the paces' bounds together, with room for the point's set-up and
// the checks of the answers, stay below the test program's own bound, so that a hang fails with
// its own message rather than being stopped from outside.
constexpr int kPaces = 3;
constexpr std::chrono::seconds kWriterReady{60};
constexpr std::chrono::seconds kWriting{240};
constexpr std::chrono::seconds kWriterStop{60};
constexpr std::chrono::seconds kSetUpAndChecks{300};
static_assert(kPaces * (kWriterReady + kWriting + kWriterStop) + kSetUpAndChecks <
              std::chrono::seconds(VELKANO_LIVE_READ_TIMEOUT_SECONDS));

// RU Zadar at 5, 10 and 20 small commits a second on a point of 43 620 goods in the point (19 MB):
// the warehouse, on-the-way, issued and statistics reads are answered while it writes, each with a
// state the file had while it was read, and RU Zadar is never refused. The readers ask as a
// section does, one read after the other with a pause, so that every answer can be checked. The
// bound: a section's next ask answers, whatever a loaded machine does to one read's copies. RU
// Zadar writes until it has made five seconds' worth of commits at its pace and every reader has
// been answered while it wrote, however long a loaded machine takes for either (within the bounds
// above); a writer that ends before it is told fails the test with how it ended.
TEST(LargePointBesideAWriter, EveryReadIsAnsweredWithAStateTheFileHadWhileRUZadarCommits) {
  LiveDbFolder live;
  {
    FixtureDb point(live.live_path(), SchemaVariant::Current, JournalMode::Rollback, kNow);
    FixtureScale scale;
    scale.goods_in_point = 43620;
    scale.clients = 10900;
    scale.cells = 300;
    scale.goods_on_way = 3600;
    scale.issued = 8400;
    point.populate(scale);
  }
  ASSERT_GT(QFileInfo(live.live_path()).size(), 12 << 20) << "a large point";
  const std::vector<std::size_t> section_readers = {0, 1, 2, 3};  // warehouse, on the way, issued, statistics

  struct Pace {
    double commits_per_second;
  };
  const Pace paces[] = {Pace{5}, Pace{10}, Pace{20}};
  static_assert(std::size(paces) == kPaces);
  for (const Pace pace : paces) {
    SCOPED_TRACE(std::to_string(static_cast<int>(pace.commits_per_second)) + " commits a second");
    QTemporaryDir states_dir;
    ASSERT_TRUE(states_dir.isValid());
    QProcess writer;
    QByteArray out;
    // The writer's own bound is one that only a hang reaches; the test tells it when to stop.
    ASSERT_NO_FATAL_FAILURE(
        start_writer(writer,
                     {live.live_path(), QStringLiteral("900"), QString::number(pace.commits_per_second),
                      states_dir.path(), QStringLiteral("0"), QStringLiteral("small,pages,told")},
                     out, kWriterReady));
    const std::int64_t writing_since = steady_ns();
    const auto commits_wanted = static_cast<qsizetype>(5 * pace.commits_per_second);
    // A section asks again at the change poll's pace at the most.
    ReaderLoops loops(section_readers, std::chrono::milliseconds(500));
    const auto give_up = std::chrono::steady_clock::now() + kWriting;
    bool enough = false;
    while (!enough && writer.state() != QProcess::NotRunning && std::chrono::steady_clock::now() < give_up) {
      writer.waitForReadyRead(100);
      out += writer.readAllStandardOutput();
      enough = out.count("\nstate ") > commits_wanted && loops.each_read_since(writing_since, section_readers, true);
    }
    ASSERT_TRUE(writer.state() != QProcess::NotRunning)
        << "RU Zadar's writer ended before it was told to stop, having reported " << out.count("\nstate ") - 1
        << " commits: " << writer_end(writer);
    writer.write("stop\n");
    const bool stopped = writer.waitForFinished(static_cast<int>(std::chrono::milliseconds(kWriterStop).count()));
    const std::vector<Read>& reads = loops.stop();
    ASSERT_TRUE(stopped) << "RU Zadar's writer did not stop within " << kWriterStop.count()
                         << " s of being told: " << writer_end(writer);
    std::vector<State> states;
    ASSERT_NO_FATAL_FAILURE(take_writer_report(writer, out, states));
    ASSERT_TRUE(enough) << "within " << kWriting.count() << " s RU Zadar made " << states.size() - 1
                        << " commits of the " << commits_wanted << " wanted, or a reader was never answered";
    const std::int64_t writing_until = states.back().end_ns;

    // Each answered read against the states that existed while it ran, in the order of the states.
    struct Check {
      const Read* read;
      std::size_t first = 0, last = 0;  // candidate states
      bool matched = false;
    };
    std::vector<Check> checks;
    std::map<std::size_t, int> asked, answered, unanswered_in_a_row;
    for (const Read& read : reads) {
      if (read.start_ns > writing_until) continue;  // only the reads begun while RU Zadar wrote
      const char* name = readers()[read.reader].name;
      EXPECT_TRUE(read.error.isEmpty()) << name << ": " << read.error.toStdString();
      ++asked[read.reader];
      if (!read.answer) {
        EXPECT_LT(++unanswered_in_a_row[read.reader], 2) << name << ": two asks in a row went unanswered";
        continue;
      }
      unanswered_in_a_row[read.reader] = 0;
      ++answered[read.reader];
      Check check{&read};
      std::size_t n = 0;
      while (n + 1 < states.size() && states[n + 1].end_ns < read.start_ns) ++n;
      check.first = n;
      while (n + 1 < states.size() && states[n + 1].begin_ns <= read.end_ns) ++n;
      check.last = n;
      checks.push_back(check);
    }
    WriterStates kept(states_dir.path());
    const std::size_t last_state =
        checks.empty() ? 0 : std::max_element(checks.begin(), checks.end(), [](const Check& a, const Check& b) {
                               return a.last < b.last;
                             })->last;
    for (std::size_t n = 0; n <= last_state; ++n) {
      std::map<std::size_t, std::optional<Answer>> of_state;
      for (Check& check : checks) {
        if (check.matched || n < check.first || n > check.last) continue;
        const std::size_t r = check.read->reader;
        auto [it, added] = of_state.try_emplace(r);
        if (added) it->second = readers()[r].read(config::get_db_uri(kept.state_file(n)));
        check.matched = it->second && *it->second == *check.read->answer;
      }
      kept.forget(n);
    }
    for (const Check& check : checks) {
      EXPECT_TRUE(check.matched) << readers()[check.read->reader].name
                                 << ": an answer that no state of the file had while it was read";
    }
    for (const std::size_t r : section_readers) {
      std::printf("%.0f commits/s: %-12s answered %d of %d\n", pace.commits_per_second, readers()[r].name, answered[r],
                  asked[r]);
      EXPECT_GT(answered[r], 0) << readers()[r].name;
    }
  }
}

}  // namespace
