// Reads of RU Zadar's live file while RU Zadar writes it: a read that overlapped a commit is never
// used (no row, figure or cell that no committed state had, and no half-written page reported as
// damage), a file that stays damaged still reads as damaged, and RU Zadar's writer is never
// refused. The deterministic cases commit or tear the file between two statements of one job; the
// last ones run every reader beside a writer process and check each answer against the states the
// file had while the answer was read.
#include "app/config/config.h"
#include "app/data/db/consistent_read.h"
#include "app/data/db/errors.h"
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
  const auto ru_zadar_commits = [&] {
    QProcess writer;
    writer.start(QStringLiteral(VELKANO_CELL_WRITER_PROBE),
                 {live.live_path(), QStringLiteral("5"), QStringLiteral("LOCKED-1")});
    EXPECT_TRUE(writer.waitForFinished(60000));
    return writer.exitCode() == 0;
  };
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

// Runs every reader in a loop of its own beside the writer process until it ends, then checks
// each answer against the answers of the states the file had while it was read.
void run_beside_writer(const QString& live_path, double pace) {
  QTemporaryDir states_dir;
  ASSERT_TRUE(states_dir.isValid());
  QProcess writer;
  writer.start(QStringLiteral(VELKANO_LIVE_WRITER_PROBE),
               {live_path, QStringLiteral("6"), QString::number(pace), states_dir.path(), QStringLiteral("1")});
  ASSERT_TRUE(writer.waitForStarted(30000));
  QByteArray out;
  while (!out.contains("ready\n")) {
    ASSERT_TRUE(writer.waitForReadyRead(60000)) << writer.readAllStandardError().toStdString();
    out += writer.readAllStandardOutput();
  }

  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::vector<Read> reads;
  std::vector<std::thread> threads;
  for (std::size_t r = 0; r < readers().size(); ++r) {
    threads.emplace_back([&, r] {
      while (!stop) {
        Read read;
        read.reader = r;
        read.start_ns = steady_ns();
        try {
          read.answer = readers()[r].read(live_uri());
          if (!read.answer) read.error.clear();
        } catch (const std::exception& e) {
          read.error = QString::fromUtf8(e.what());
        }
        read.end_ns = steady_ns();
        std::lock_guard lock(mutex);
        reads.push_back(std::move(read));
      }
    });
  }
  // Each time the writer falls quiet, every reader finishes a read begun in the quiet before the
  // writer goes on, so that each has its answers however slowly it runs.
  const auto each_read_since = [&](std::int64_t since) {
    std::vector<bool> seen(readers().size(), false);
    std::lock_guard lock(mutex);
    for (const Read& read : reads) {
      if (read.start_ns >= since) seen[read.reader] = true;
    }
    return std::all_of(seen.begin(), seen.end(), [](bool s) { return s; });
  };
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(4);
  qsizetype scanned = 0;
  bool finished = false;
  while (!finished && std::chrono::steady_clock::now() < give_up) {
    finished = writer.waitForFinished(50);
    out += writer.readAllStandardOutput();
    for (qsizetype at; (at = out.indexOf("quiet\n", scanned)) >= 0;) {
      scanned = at + 6;
      const std::int64_t since = steady_ns();
      test_support::wait_until([&] { return each_read_since(since); }, 60000);
      writer.write("go\n");
    }
  }
  stop = true;
  for (std::thread& t : threads) t.join();
  ASSERT_TRUE(finished);
  ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
  out += writer.readAllStandardOutput();

  std::vector<State> states;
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
  ASSERT_GT(states.size(), 10u);
  EXPECT_EQ(refused, 0) << "RU Zadar's writer was refused";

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

}  // namespace
