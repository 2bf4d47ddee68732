/*
 * Checks that databases are opened and read without being changed, on real SQLite files. A test
 * writes a file through a fixture, opens it with db::open_readonly_db, and looks at the rewritten
 * address, the waiting time, the refused statements or the bytes on disk. The live file and copies
 * are tested side by side because the rules differ: only the live one gets immutable=1 and waits
 * for a journal. LiveDbFolder makes its path the configured live database, so it is created before
 * the functions that take no path are called.
 */
#include "app/config/config.h"
#include "app/data/db/errors.h"
#include "app/data/db/readonly_db.h"
#include "app/data/db/readonly_uri.h"
#include "app/data/db/schema.h"
#include "app/data/db/signature.h"
#include "tests/support/fixture_db.h"
#include "tests/support/live_db.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

using namespace velkano;
using namespace velkano::test_support;

namespace {

// The name is quoted because tables such as "sticker pool" contain a space.
std::int64_t count_rows(const db::Connection& conn, const QString& table) {
  const auto rows = conn.query(QStringLiteral("SELECT COUNT(*) FROM %1").arg(db::quote_identifier(table)));
  return std::get<std::int64_t>(rows.front().front());
}

// The hash catches changed content, the time catches a rewrite with identical bytes. A default
// value stands for a log that does not exist.
struct FileFacts {
  QByteArray sha;
  std::int64_t mtime_ns = 0;
  friend bool operator==(const FileFacts&, const FileFacts&) = default;
};

FileFacts facts_of(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  struct stat st {};
  ::stat(path.toUtf8().constData(), &st);
  // Seconds and nanoseconds are joined into one number: 2 s and 5 ns give 2000000005.
  return {QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

}  // namespace

TEST(ReadOnlyUri, RewritesEveryAddressToReadOnly) {
  LiveDbFolder live;
  FixtureDb(live.live_path()).close();
  const QString copy = live.file(QStringLiteral("Архив копий/wb_dudov_db_2026-03-05.sqlite"));
  // SQLite creates a file but not its folder, so the folder has to exist first.
  QDir().mkpath(QFileInfo(copy).absolutePath());
  FixtureDb(copy).close();
  const QString live_uri = config::file_uri(live.live_path());
  const QString copy_uri = config::file_uri(copy);
  // Makes sure the sample really exercises percent-encoding, with Cyrillic letters and a space,
  // before the cases build on it.
  ASSERT_TRUE(copy_uri.contains(QLatin1String("%D0%90%D1%80%D1%85%D0%B8%D0%B2%20")));
  struct Case {
    const char* name;
    QString given;
    QString expected;
  };
  // mode and cache are replaced where they stand, or appended in that order if absent; immutable
  // is added last, for the live file only. For "?nolock=1&mode=rwc&vfs=unix" nolock goes, mode
  // becomes ro in place, vfs stays, then cache and immutable follow. Other parameters keep their
  // order, blanks and repeats, and a fragment stays behind the query.
  const std::vector<Case> cases = {
      {"live path", live.live_path(), live_uri + "?mode=ro&cache=private&immutable=1"},
      {"live URI from get_db_uri", config::get_db_uri(live.live_path()),
       live_uri + "?mode=ro&cache=private&immutable=1"},
      {"nolock dropped, mode forced", live_uri + "?nolock=1&mode=rwc&vfs=unix",
       live_uri + "?mode=ro&vfs=unix&cache=private&immutable=1"},
      {"copy loses immutable", copy_uri + "?immutable=1&mode=ro", copy_uri + "?mode=ro&cache=private"},
      {"copy path", copy, copy_uri + "?mode=ro&cache=private"},
      {"other parameters keep order and blanks", copy_uri + "?psow=&cache=shared&x=a+b",
       copy_uri + "?psow=&cache=private&x=a+b&mode=ro"},
      {"fragment kept", copy_uri + "?mode=rw#part", copy_uri + "?mode=ro&cache=private#part"},
      {"repeated parameter", copy_uri + "?vfs=a&vfs=b", copy_uri + "?vfs=a&vfs=b&mode=ro&cache=private"},
  };
  for (const Case& c : cases) EXPECT_EQ(db::force_readonly_uri(c.given), c.expected) << c.name;
  EXPECT_EQ(db::path_from_db_uri(copy_uri + "?mode=ro"), copy);
  EXPECT_TRUE(db::is_live_wb_database(live.live_path()));
  // The same file spelled with "/./" must still be recognised as live, or it would get the rules
  // for copies.
  EXPECT_TRUE(db::is_live_wb_database(live.folder() + "/./wb_dudov_db.sqlite"));
  EXPECT_FALSE(db::is_live_wb_database(copy_uri));
}

TEST(ReadOnlyUri, ComparesPathsByThePlatformRules) {
  struct Case {
    const char* a;
    const char* b;
    bool windows;
    bool equal;
  };
  // The platform is an argument, so both sets of rules are tested on any system. The Windows rules
  // ignore letter case and the slash direction; the others keep case significant.
  const std::vector<Case> cases = {
      {"C:/Users/Op/AppData/wb.sqlite", "c:\\users\\op\\appdata\\WB.sqlite", true, true},
      {"C:/Users/Op/wb.sqlite", "C:/Users/Op/wb2.sqlite", true, false},
      {"/home/op/wb.sqlite", "/home/op/WB.sqlite", false, false},
      {"/home/op/wb.sqlite", "/home/op/wb.sqlite", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(db::comparable_path(c.a, c.windows) == db::comparable_path(c.b, c.windows), c.equal) << c.a;
  }
}

TEST(OpenReadonly, BusyTimeoutFollowsTheTimeout) {
  LiveDbFolder live;
  FixtureDb(live.live_path()).close();
  const QString copy = live.file("copy.sqlite");
  FixtureDb(copy).close();
  // Seconds become SQLite's milliseconds, 0.15 giving 150, and a negative timeout counts as 0.
  const std::vector<std::pair<double, std::int64_t>> cases = {{-1.0, 0}, {0.0, 0}, {0.15, 150}, {2.5, 2500}};
  for (const auto& [timeout, expected] : cases) {
    for (const QString& address : {live.live_path(), copy}) {
      const auto conn = db::open_readonly_db(address, timeout);
      const auto rows = conn.query("PRAGMA busy_timeout");
      EXPECT_EQ(std::get<std::int64_t>(rows.front().front()), expected) << timeout;
      EXPECT_EQ(std::get<std::int64_t>(conn.query("PRAGMA query_only").front().front()), 1);
    }
  }
}

TEST(OpenReadonly, WaitsForRuZadarsJournalOnlyOnTheLiveFile) {
  LiveDbFolder live;
  FixtureDb(live.live_path()).close();
  const QString copy = live.file("copy.sqlite");
  FixtureDb(copy).close();

  // An empty journal file does not count as a write in progress; only its size matters here, as
  // the 512-byte one below shows.
  write_journal_file(live.live_path(), 0);
  EXPECT_FALSE(db::live_database_write_in_progress());
  EXPECT_NO_THROW(db::open_readonly_db(live.live_path(), 0));

  write_journal_file(live.live_path(), 512);
  EXPECT_TRUE(db::live_database_write_in_progress());
  // Zero and negative values give up at once, 0.05 after a short wait. All end in the same error.
  for (double timeout : {0.0, -3.0, 0.05}) {
    try {
      db::open_readonly_db(live.live_path(), timeout);
      ADD_FAILURE() << "opened while the journal is non-empty, timeout " << timeout;
    } catch (const db::DatabaseOperationalError& e) {
      EXPECT_STREQ(e.what(), "database is busy: WB write in progress");
      EXPECT_TRUE(e.transient());
    }
  }
  // A daily copy is never waited for, whatever lies beside the live file.
  write_journal_file(copy, 512);
  EXPECT_NO_THROW(db::open_readonly_db(copy, 0));

  // The journal goes away while the opener waits: it opens.
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    QFile::remove(live.live_path() + "-journal");
  });
  // The journal written above is still there when this starts. It vanishes after about 40 ms, far
  // inside the 5 s limit, so opening succeeds only by waiting. EXPECT is used so that a failure
  // still reaches the join.
  EXPECT_NO_THROW(db::open_readonly_db(live.live_path(), 5.0));
  // Destroying a thread that was not joined would terminate the program, and the lambda refers to
  // live.
  writer.join();
}

TEST(OpenReadonly, RealWriteInProgressIsRefused) {
  LiveDbFolder live;
  FixtureDb(live.live_path()).populate();
  // Holds the write until the end of the test, so both checks below run while it is in progress.
  HeldWrite ru_zadar(live.live_path());
  EXPECT_TRUE(db::live_database_write_in_progress());
  EXPECT_THROW(db::open_readonly_db(live.live_path(), 0), db::DatabaseOperationalError);
}

TEST(OpenReadonly, RefusesEveryWriteAndAllowsReads) {
  LiveDbFolder live;
  FixtureDb(live.live_path()).populate();
  const QString copy = live.file("copy.sqlite");
  FixtureDb(copy).populate();
  // Temporary objects and ATTACH are in the list too, although they would leave the main file
  // alone.
  const char* refused[] = {
      "INSERT INTO buyers (name) VALUES ('x')",
      "UPDATE buyers SET name = 'x'",
      "DELETE FROM buyers",
      "CREATE TABLE t (a)",
      "CREATE TEMP TABLE t (a)",
      "CREATE TEMP VIEW v AS SELECT 1",
      "CREATE INDEX i ON buyers (name)",
      "DROP TABLE buyers",
      "ALTER TABLE buyers ADD COLUMN extra",
      "ATTACH DATABASE ':memory:' AS other",
      "ANALYZE",
      "REINDEX",
  };
  for (const QString& address : {live.live_path(), copy}) {
    const auto conn = db::open_readonly_db(address);
    for (const char* sql : refused) {
      EXPECT_THROW(conn.exec(QString::fromUtf8(sql)), db::DatabaseError) << sql;
    }
    // Uses the connection that has just refused every statement above, so a refusal must leave it
    // fit for reading.
    EXPECT_GT(count_rows(conn, "buyers"), 0);
    EXPECT_FALSE(conn.query("PRAGMA table_info(\"sticker pool\")").empty());
    EXPECT_FALSE(conn.query("PRAGMA database_list").empty());
  }
}

TEST(OpenReadonly, SortsFailuresIntoTheirCategories) {
  LiveDbFolder live;
  FixtureDb(live.live_path()).close();
  const auto conn = db::open_readonly_db(live.live_path());
  EXPECT_THROW(conn.query("SELECT * FROM no_such_table"), db::DatabaseOperationalError);
  EXPECT_THROW(conn.query("SELECT missing_column FROM buyers"), db::DatabaseOperationalError);
  try {
    conn.exec("INSERT INTO buyers (name) VALUES ('x')");
  } catch (const db::DatabaseOperationalError&) {
    ADD_FAILURE() << "an authorizer refusal is a plain database error";
  } catch (const db::DatabaseError&) {
  }
  // A missing file is never created.
  const QString missing = live.file("missing.sqlite");
  EXPECT_THROW(db::open_readonly_db(missing), db::DatabaseOperationalError);
  EXPECT_FALSE(QFile::exists(missing));
  // A file that is no database at all.
  const QString junk = live.file("junk.sqlite");
  QFile file(junk);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(4096, 'j'));
  file.close();
  try {
    // The query is part of the check because SQLite may not read the file's header until its first
    // use.
    db::open_readonly_db(junk).query("SELECT * FROM sqlite_master");
    ADD_FAILURE() << "read a file that is no database";
  } catch (const db::DatabaseOperationalError&) {
    ADD_FAILURE() << "a file that is no database is not an operational error";
  } catch (const db::DatabaseError&) {
  }
}

TEST(OpenReadonly, WriterCommitsWhileTheLiveFileIsBeingRead) {
  LiveDbFolder live;
  FixtureDb(live.live_path()).populate();
  const auto conn = db::open_readonly_db(live.live_path());
  db::Statement reading = conn.prepare("SELECT id FROM goods_in_pick_dudov");
  // Leaves the statement unfinished on purpose. A reader holding a shared lock at this point would
  // keep a rollback-journal writer from committing, so the insert below succeeds only if reading
  // takes no such lock.
  ASSERT_TRUE(reading.step());  // a read is in the middle of its statement
  FixtureWriter ru_zadar(live.live_path());
  EXPECT_NO_THROW(ru_zadar.insert_raw("goods_in_pick_dudov", {{"item_uid", QString("new")}, {"place", QString("5")}}));
}

TEST(OpenReadonly, LeavesTheLiveFileUntouched) {
  for (const JournalMode mode : {JournalMode::Rollback, JournalMode::Wal}) {
    LiveDbFolder live;
    {
      // The inner scope closes the fixture before the file is measured, so its own last writes are
      // not mistaken for the reader's.
      FixtureDb fixture(live.live_path(), SchemaVariant::Current, mode);
      // Normally the last connection to close copies the log into the database and deletes it; the
      // test needs the log to remain.
      if (mode == JournalMode::Wal) fixture.keep_wal_uncheckpointed();
      fixture.populate();
    }
    const FileFacts before = facts_of(live.live_path());
    const bool wal = mode == JournalMode::Wal;
    if (wal) {
      ASSERT_GT(QFileInfo(live.live_path() + "-wal").size(), 0);
    }
    const FileFacts wal_before = wal ? facts_of(live.live_path() + "-wal") : FileFacts{};
    for (double timeout : {0.0, 0.15}) {
      const auto conn = db::open_readonly_db(live.live_path(), timeout);
      const auto schema = db::get_database_schema(conn, live.live_path());
      // Reads every table in the schema, then sorts, takes a signature and runs a full check, so
      // that the comparison below covers varied kinds of reading.
      for (const auto& [table, columns] : schema->tables) count_rows(conn, table);
      conn.query("SELECT * FROM goods_in_pick_dudov ORDER BY acceptance_unix_timestamp DESC");
      db::database_signature(live.live_path());
    }
    {
      const auto conn = db::open_readonly_db();  // the active database, which is the live one
      conn.query("PRAGMA quick_check");
    }
    EXPECT_EQ(facts_of(live.live_path()), before) << (wal ? "wal" : "rollback");
    if (wal) {
      EXPECT_EQ(facts_of(live.live_path() + "-wal"), wal_before);
    }
    // Reading must not leave a rollback journal beside the live file either.
    EXPECT_FALSE(QFile::exists(live.live_path() + "-journal"));
  }
}

TEST(OpenReadonly, SeesRowsThatAreOnlyInTheWriteAheadLog) {
  LiveDbFolder live;
  FixtureDb fixture(live.live_path(), SchemaVariant::Current, JournalMode::Wal);
  fixture.keep_wal_uncheckpointed();
  // insert is given "cell", while the query below reads "place": the fixture maps the name to the
  // Current schema. insert_raw, used above, takes the real column name.
  fixture.insert("goods_in_pick_dudov", {{"item_uid", QString("wal-1")}, {"cell", QString("12")}});
  // RU Zadar still running (its connection open), then closed without a checkpoint.
  for (bool writer_open : {true, false}) {
    if (!writer_open) fixture.close();
    ASSERT_GT(QFileInfo(live.live_path() + "-wal").size(), 0);
    const auto conn = db::open_readonly_db(live.live_path(), 0);
    const auto rows = conn.query("SELECT place FROM goods_in_pick_dudov WHERE item_uid = 'wal-1'");
    ASSERT_EQ(rows.size(), 1u) << "writer open: " << writer_open;
    EXPECT_EQ(db::value_text(rows.front().front()), "12");
    EXPECT_THROW(conn.exec("INSERT INTO buyers (name) VALUES ('x')"), db::DatabaseError);
  }
}

TEST(Signature, IsTimeAndSizeOfTheFileAndItsLog) {
  LiveDbFolder live;
  FixtureDb(live.live_path()).populate();
  const db::DatabaseSignature sig = db::database_signature(live.live_path());
  struct stat st {};
  ASSERT_EQ(::stat(live.live_path().toUtf8().constData(), &st), 0);
  EXPECT_EQ(sig.database.modified_ns, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec);
  EXPECT_EQ(sig.database.size, st.st_size);
  // A missing log is an ordinary case with an empty signature, and so is a missing database in the
  // next check; neither throws.
  EXPECT_EQ(sig.wal, db::FileSignature{}) << "no -wal file gives (0, 0)";
  EXPECT_EQ(db::database_signature(live.file("missing.sqlite")), db::DatabaseSignature{});
  EXPECT_EQ(db::database_signature(), sig) << "the default is the active database";

  FixtureDb wal(live.file("wal.sqlite"), SchemaVariant::Current, JournalMode::Wal);
  wal.keep_wal_uncheckpointed();
  const auto before = db::database_signature(wal.path());
  // With checkpoints held off, the new row goes to the log, so a signature of the main file alone
  // could miss the change.
  wal.insert("buyers", {{"name", QString("Анна")}});
  const auto after = db::database_signature(wal.path());
  EXPECT_NE(before, after);
  EXPECT_GT(after.wal.size, 0);
}

TEST(SwitchDb, ChangesPathAndAddressTogether) {
  LiveDbFolder live;
  const QString copy = live.file("backups/wb_dudov_db_2026-03-05.sqlite");
  db::switch_db(copy);
  // No database is written at this path in the test: switching changes the configuration and does
  // not open the file. DB_PATH keeps naming the live database while the active path and its
  // address move together.
  EXPECT_EQ(config::ACTIVE_DB_PATH(), copy);
  EXPECT_EQ(config::DB_URI(), config::get_db_uri(copy));
  EXPECT_EQ(config::DB_PATH(), live.live_path());
  db::switch_db(live.live_path());
  EXPECT_EQ(config::DB_URI(), config::get_db_uri(live.live_path()));
}
