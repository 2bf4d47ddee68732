#include "app/config/config.h"
#include "app/data/db/daily_backup.h"
#include "app/data/db/errors.h"
#include "app/data/db/readonly_db.h"
#include "tests/support/fixture_db.h"
#include "tests/support/live_db.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>

#include <gtest/gtest.h>

#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

using namespace velkano;
using namespace velkano::test_support;

namespace {

const QDate kToday(2026, 3, 6);

QString copy_name(const QDate& date) {
  return QStringLiteral("wb_dudov_db_%1.sqlite").arg(date.toString(QStringLiteral("yyyy-MM-dd")));
}

QStringList backup_files() { return QDir(config::BACKUP_DIR()).entryList(QDir::Files, QDir::Name); }

void touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("old");
}

db::DailyBackupOptions on(QDate today = kToday) {
  db::DailyBackupOptions options;
  options.today = today;
  return options;
}

}  // namespace

TEST(DailyBackup, CopiesOncePerDayWithTheLiveFilesTimes) {
  LiveDbFolder live;
  const PopulatedFacts facts = FixtureDb(live.live_path()).populate();
  ::chmod(live.live_path().toUtf8().constData(), 0640);
  ASSERT_TRUE(db::perform_daily_backup(on()));
  const QString copy = QDir(config::BACKUP_DIR()).filePath(copy_name(kToday));
  EXPECT_EQ(backup_files(), QStringList{copy_name(kToday)});

  const auto conn = db::open_readonly_db(copy);
  EXPECT_EQ(std::get<std::int64_t>(conn.query("SELECT COUNT(*) FROM goods_on_way").front().front()),
            facts.goods_on_way);
  struct stat live_st {
  }, copy_st{};
  ::stat(live.live_path().toUtf8().constData(), &live_st);
  ::stat(copy.toUtf8().constData(), &copy_st);
  EXPECT_EQ(copy_st.st_mode & 07777, 0640u);
  EXPECT_EQ(copy_st.st_mtim.tv_sec, live_st.st_mtim.tv_sec);
  EXPECT_EQ(copy_st.st_mtim.tv_nsec, live_st.st_mtim.tv_nsec);

  // A second start on the same day makes nothing.
  EXPECT_FALSE(db::perform_daily_backup(on()));
  EXPECT_EQ(backup_files(), QStringList{copy_name(kToday)});
}

TEST(DailyBackup, WithoutTheLiveFileMakesNothing) {
  LiveDbFolder live;
  QFile::remove(live.live_path());
  EXPECT_FALSE(db::perform_daily_backup(on()));
  EXPECT_FALSE(QFileInfo(config::BACKUP_DIR()).exists());
}

// The id of a process that has ended.
qint64 ended_process_id() {
  QProcess process;
  process.start(QStringLiteral("true"), {});
  EXPECT_TRUE(process.waitForStarted(30000));
  const qint64 pid = process.processId();
  EXPECT_TRUE(process.waitForFinished(30000));
  return pid;
}

QString temporary_of(const QDate& date, qint64 pid, int number) {
  return copy_name(date) + QStringLiteral(".%1-%2.tmp").arg(pid).arg(number);
}

// What copies of instances that are gone left (a program killed or out of power while copying) is
// removed, what a running one writes stays; pruned copies go with what opening them left.
TEST(DailyBackup, RemovesTheLeftoversOfEndedCopiesAndKeepsTheNewestTwo) {
  LiveDbFolder live;
  FixtureDb(live.live_path()).populate();
  const QDir dir(config::BACKUP_DIR());
  for (int days = 1; days <= 3; ++days) touch(dir.filePath(copy_name(kToday.addDays(-days))));
  for (int days = 2; days <= 3; ++days) {
    for (const char* companion : {"-journal", "-wal", "-shm"}) {
      touch(dir.filePath(copy_name(kToday.addDays(-days)) + QLatin1String(companion)));
    }
  }
  const qint64 ended = ended_process_id();
  // The test's runner runs as long as the test does: another instance copying now.
  const qint64 running = ::getppid();
  const QString running_copy = temporary_of(kToday, running, 1);
  const QString abandoned = temporary_of(kToday, running, 2);
  for (const QString& name : {
           // The one name earlier versions used, with what SQLite leaves beside a cut-off copy of a
           // write-ahead-log point.
           copy_name(kToday) + ".tmp",
           copy_name(kToday) + ".tmp-wal",
           copy_name(kToday) + ".tmp-shm",
           temporary_of(kToday, ended, 1),
           temporary_of(kToday, ended, 1) + "-journal",
           temporary_of(kToday.addDays(-1), ended, 3),
           running_copy,
           abandoned,
           QStringLiteral("wb_dudov_db_latest.sqlite"),
       }) {
    touch(dir.filePath(name));
  }
  // Nobody wrote it for two days: the id in its name has been given to another process since.
  QFile old(dir.filePath(abandoned));
  ASSERT_TRUE(old.open(QIODevice::ReadWrite));
  ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
  old.close();

  ASSERT_TRUE(db::perform_daily_backup(on()));
  EXPECT_EQ(backup_files(),
            (QStringList{copy_name(kToday.addDays(-1)), copy_name(kToday), running_copy, "wb_dudov_db_latest.sqlite"}));
}

// Room for a copy is looked at before it begins: with less free space than the live file takes,
// no copy file is made and the failure says why. The live file here takes more than the free
// space while it holds only a small database (its end is a hole no block is kept for).
TEST(DailyBackup, ACopyDoesNotBeginWithoutRoomForIt) {
  LiveDbFolder live;
  FixtureDb(live.live_path()).populate();
  ASSERT_TRUE(QDir().mkpath(config::BACKUP_DIR()));
  const qint64 free = QStorageInfo(config::BACKUP_DIR()).bytesAvailable();
  ASSERT_GT(free, 0);
  const qint64 size = free + (qint64{64} << 30);
  if (!QFile::resize(live.live_path(), size)) {
    GTEST_SKIP() << "the file system of " << live.folder().toStdString() << " holds no sparse file of " << size
                 << " bytes";
  }
  try {
    db::perform_daily_backup(on());
    ADD_FAILURE() << "a copy began without room for it";
  } catch (const db::BackupFileError& e) {
    EXPECT_TRUE(std::string_view(e.what()).starts_with("not enough free space for the daily copy")) << e.what();
  }
  EXPECT_TRUE(backup_files().isEmpty()) << backup_files().join(' ').toStdString();
}

// A copy of either point opens on its own through the program's read-only road: no "-wal", "-shm"
// or "-journal" appears beside it while it is read or after.
TEST(DailyBackup, ACopyOfEitherPointOpensWithoutSideFiles) {
  for (const JournalMode mode : {JournalMode::Rollback, JournalMode::Wal}) {
    SCOPED_TRACE(mode == JournalMode::Wal ? "WAL" : "rollback journal");
    LiveDbFolder live;
    FixtureDb fixture(live.live_path(), SchemaVariant::Current, mode);
    if (mode == JournalMode::Wal) fixture.keep_wal_uncheckpointed();
    const PopulatedFacts facts = fixture.populate();
    ASSERT_TRUE(db::perform_daily_backup(on()));
    const QString copy = QDir(config::BACKUP_DIR()).filePath(copy_name(kToday));
    {
      const auto conn = db::open_readonly_db(copy);
      EXPECT_EQ(std::get<std::int64_t>(conn.query("SELECT COUNT(*) FROM goods_on_way").front().front()),
                facts.goods_on_way);
      EXPECT_EQ(backup_files(), QStringList{copy_name(kToday)}) << "while it is read";
    }
    EXPECT_EQ(backup_files(), QStringList{copy_name(kToday)}) << "after it was read";
  }
}

TEST(DailyBackup, ACopyThatFailsItsCheckLeavesNoFile) {
  LiveDbFolder live;
  FixtureDb(live.live_path()).populate();
  corrupt_row_order(live.live_path());
  try {
    db::perform_daily_backup(on());
    ADD_FAILURE() << "a damaged copy was accepted";
  } catch (const db::DatabaseError& e) {
    EXPECT_STREQ(e.what(), "backup integrity check failed");
  }
  EXPECT_TRUE(backup_files().isEmpty());
}

std::int64_t buyers_named(const QString& copy, const char* name) {
  const auto conn = db::open_readonly_db(copy);
  return std::get<std::int64_t>(
      conn.query("SELECT COUNT(*) FROM buyers WHERE name = ?", {db::SqlValue(QString::fromUtf8(name))})
          .front()
          .front());
}

// RU Zadar inside a write: in its rollback journal the copy is refused as transient (try again
// later) and leaves no file; with a write-ahead log it is made at once, of the last committed state.
// Either way, once the write is committed, the next copy holds it.
TEST(DailyBackup, ACopyWhileRUZadarIsInsideAWrite) {
  for (const JournalMode mode : {JournalMode::Rollback, JournalMode::Wal}) {
    SCOPED_TRACE(mode == JournalMode::Wal ? "WAL" : "rollback journal");
    LiveDbFolder live;
    FixtureDb fixture(live.live_path(), SchemaVariant::Current, mode);
    fixture.populate();
    fixture.exec("BEGIN EXCLUSIVE");
    fixture.exec("INSERT INTO buyers (name) VALUES ('Записан во время копии')");
    const QDate earlier = kToday.addDays(-1);
    if (mode == JournalMode::Rollback) {
      try {
        db::perform_daily_backup(on(earlier));
        ADD_FAILURE() << "copied a file in the middle of a write";
      } catch (const db::DatabaseError& e) {
        EXPECT_TRUE(e.transient()) << e.what();
      }
      EXPECT_TRUE(backup_files().isEmpty());
    } else {
      ASSERT_TRUE(db::perform_daily_backup(on(earlier)));
      EXPECT_EQ(buyers_named(QDir(config::BACKUP_DIR()).filePath(copy_name(earlier)), "Записан во время копии"), 0);
    }
    fixture.exec("COMMIT");
    ASSERT_TRUE(db::perform_daily_backup(on()));
    EXPECT_EQ(buyers_named(QDir(config::BACKUP_DIR()).filePath(copy_name(kToday)), "Записан во время копии"), 1);
    EXPECT_TRUE(backup_files().filter(".tmp").isEmpty()) << backup_files().join(' ').toStdString();
  }
}

TEST(ArchiveList, OffersTheNewestCopyBeforeToday) {
  struct Case {
    const char* name;
    std::vector<QString> files;
    QString expected_label;  // empty: the current data alone
    QString expected_file;
  };
  const std::vector<Case> cases = {
      {"no copies", {}, {}, {}},
      {"only today's copy", {copy_name(kToday)}, {}, {}},
      {"yesterday and today",
       {copy_name(kToday), copy_name(QDate(2026, 3, 5))},
       "Предыдущее сохранение от 05.03.2026",
       copy_name(QDate(2026, 3, 5))},
      {"newest earlier copy wins",
       {copy_name(QDate(2026, 2, 1)), copy_name(QDate(2026, 3, 4))},
       "Предыдущее сохранение от 04.03.2026",
       copy_name(QDate(2026, 3, 4))},
      {"words and temporary files are not copies",
       {"wb_dudov_db_latest.sqlite", "wb_dudov_db_2026-03-05.sqlite.tmp", "wb_dudov_db_2026-13-01.sqlite"},
       {},
       {}},
  };
  for (const Case& c : cases) {
    LiveDbFolder live;
    for (const QString& f : c.files) touch(QDir(config::BACKUP_DIR()).filePath(f));
    std::vector<db::AvailableDb> expected{{"Текущие данные", live.live_path()}};
    if (!c.expected_label.isEmpty()) {
      expected.push_back({c.expected_label, QDir(config::BACKUP_DIR()).filePath(c.expected_file)});
    }
    EXPECT_EQ(db::list_available_dbs(kToday), expected) << c.name;
  }
}
