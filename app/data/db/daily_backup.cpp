#include "app/data/db/daily_backup.h"

#include "app/config/config.h"
#include "app/data/db/connection.h"
#include "app/data/db/consistent_read.h"
#include "app/data/db/errors.h"
#include "app/platform/file_status.h"
#include "app/platform/stale_claims.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

namespace velkano::db {

namespace {

const QString kPrefix = QStringLiteral("wb_dudov_db_");
const QString kSuffix = QStringLiteral(".sqlite");

QString backup_name(const QDate& date) { return kPrefix + date.toString(QStringLiteral("yyyy-MM-dd")) + kSuffix; }

// Pages the online backup copies between two looks at the stop request (4 MiB of 4 KiB pages).
constexpr int kPagesPerStep = 1024;
// How many of SQLite's virtual-machine steps the integrity check runs between two looks.
constexpr int kCheckStepsPerLook = 10000;
// A temporary file nobody wrote for this long is a leftover even when a running process has the
// id in its name (ids of ended processes are given to new ones); a copy writes its file all along
// and is renamed seconds after its last write.
constexpr qint64 kAbandonedAfterSeconds = 24 * 60 * 60;

// The files SQLite may put beside a database: the rollback journal, and the log and the shared
// memory of a write-ahead-log file.
constexpr const char* kCompanions[] = {"-journal", "-wal", "-shm"};

void remove_with_companions(const QString& path) {
  QFile::remove(path);
  for (const char* suffix : kCompanions) QFile::remove(path + QLatin1String(suffix));
}

// This copy's own temporary file beside `target`: the process's id and a number of its own in the
// name, so that no other copy, in this process or another, ever uses the same name.
QString temporary_name(const QString& target) {
  static std::atomic<unsigned> copies{0};
  return target + QStringLiteral(".%1-%2.tmp").arg(QCoreApplication::applicationPid()).arg(++copies);
}

// "wb_dudov_db_YYYY-MM-DD.sqlite" then ".<pid>-<n>.tmp", or the ".tmp" of one name for all that
// earlier versions used; any of SQLite's companions after it.
const QRegularExpression& temporary_pattern() {
  static const QRegularExpression pattern(QStringLiteral(
      R"(^wb_dudov_db_\d{4}-\d{2}-\d{2}\.sqlite(?:\.(\d{1,19})-\d{1,10})?\.tmp(?:-journal|-wal|-shm)?$)"));
  return pattern;
}

// Removes the temporary files that copies of ended processes left (a program that was killed or
// lost its power while copying), those nobody wrote for a day, and those of the one name earlier
// versions used. A file of a copy that runs now, in this process or another, stays.
void remove_leftovers(const QDir& dir) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const QFileInfoList entries =
      dir.entryInfoList({kPrefix + QStringLiteral("*.tmp*")}, QDir::Files | QDir::Hidden | QDir::System);
  for (const QFileInfo& entry : entries) {
    const QRegularExpressionMatch match = temporary_pattern().match(entry.fileName());
    if (!match.hasMatch()) continue;
    bool leftover = !match.hasCaptured(1) || entry.lastModified().toUTC().secsTo(now) > kAbandonedAfterSeconds;
    if (!leftover) {
      bool number = false;
      const qint64 pid = match.captured(1).toLongLong(&number);
      leftover = number && platform::process_has_ended(pid);
    }
    // A file another copy holds open (on Windows) stays until a later copy.
    if (leftover) QFile::remove(entry.absoluteFilePath());
  }
}

// A copy needs about as much room as the live file takes; with less it would fill the disk.
void require_free_space(const QDir& dir, std::int64_t live_size) {
  const QStorageInfo storage(dir.absolutePath());
  if (!storage.isValid() || !storage.isReady()) return;  // not known: the copy's own writes tell
  const qint64 available = storage.bytesAvailable();
  if (available >= 0 && available < live_size) {
    throw BackupFileError("not enough free space for the daily copy: " + std::to_string(available) +
                          " bytes free, the database takes " + std::to_string(live_size) + " bytes");
  }
}

void throw_if_stopped(const std::stop_token& stop) {
  if (stop.stop_requested()) throw BackupStopped();
}

// A step on the temporary file: its failure is the copy's own (a full disk, no permission), never
// one of the read of the live file.
template <typename Step>
auto on_copy_file(Step&& step) {
  try {
    return step();
  } catch (const DatabaseError& e) {
    throw BackupFileError(std::string("cannot write the daily copy: ") + e.what());
  }
}

struct BackupFinish {
  void operator()(sqlite3_backup* backup) const noexcept { sqlite3_backup_finish(backup); }
};

// The temporary file, made from nothing: no journal and no syncs of SQLite's own (nobody else
// reads it before it is renamed, a failed copy is deleted, and the whole file is flushed once
// before the rename), so that writing it adds as little as possible to the time the live file is
// being read.
Connection open_destination(const QString& temp) {
  remove_with_companions(temp);
  return on_copy_file([&] {
    Connection destination = Connection::open(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    destination.exec(QStringLiteral("PRAGMA journal_mode = OFF"));
    destination.exec(QStringLiteral("PRAGMA synchronous = OFF"));
    return destination;
  });
}

// Result codes of a backup step that only writing the destination gives: the live file is opened
// read-only and is already inside its read transaction when the steps begin.
bool destination_failure(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
      return true;
    default:
      return rc == SQLITE_IOERR_WRITE || rc == SQLITE_IOERR_FSYNC || rc == SQLITE_IOERR_DIR_FSYNC ||
             rc == SQLITE_IOERR_TRUNCATE || rc == SQLITE_IOERR_DELETE;
  }
}

// Every page of `source` into `destination`, inside the source's one read transaction: the steps
// follow each other without a pause and all read the same state (an immutable connection reads the
// file as it is, and the road tells whether it changed meanwhile; a write-ahead-log connection
// keeps its snapshot, where a backup that took a transaction per step would start again after
// every commit). No lock of the live file is taken.
void copy_pages(const ReadOnlyConnection& source, const Connection& destination, const DailyBackupOptions& options) {
  throw_if_stopped(options.stop);
  // Opens the read transaction the backup's steps share (the road has begun the transaction).
  source.query(QStringLiteral("SELECT count(*) FROM sqlite_master"));
  const std::unique_ptr<sqlite3_backup, BackupFinish> backup(
      sqlite3_backup_init(destination.handle(), "main", source.handle(), "main"));
  if (!backup) on_copy_file([&] { raise_from(destination.handle(), sqlite3_extended_errcode(destination.handle())); });
  int rc = SQLITE_OK;
  while (rc == SQLITE_OK) {
    throw_if_stopped(options.stop);
    rc = sqlite3_backup_step(backup.get(), kPagesPerStep);
    if (options.after_step && (rc == SQLITE_OK || rc == SQLITE_DONE)) {
      options.after_step(sqlite3_backup_remaining(backup.get()), sqlite3_backup_pagecount(backup.get()));
    }
  }
  if (rc == SQLITE_DONE) return;
  if (destination_failure(rc)) throw BackupFileError(std::string("cannot write the daily copy: ") + sqlite3_errstr(rc));
  raise_sqlite_error(rc, sqlite3_errstr(rc));
}

// The backup gives the copy its source's header, and a copy of a write-ahead-log point says so: a
// reader would then open a "-wal" and a "-shm" beside it (kept after it ends, and orphaned once the
// copy is pruned). The copy becomes a rollback-journal file, which a read-only reader opens alone.
void make_rollback_journal_file(const Connection& destination) {
  const QString mode = on_copy_file([&] {
    // The first read takes the header in: a write-ahead-log header switches the connection over.
    destination.query(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    const std::vector<SqlRow> rows = destination.query(QStringLiteral("PRAGMA journal_mode = DELETE"));
    return rows.empty() || rows.front().empty() ? QString() : value_text(rows.front().front());
  });
  if (mode.toLower() != QLatin1String("delete")) {
    throw BackupFileError("cannot make the daily copy a rollback-journal file: " + mode.toStdString());
  }
}

int stop_requested(void* stop) { return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0; }

void check_integrity(const Connection& destination, const std::stop_token& stop) {
  sqlite3_progress_handler(destination.handle(), kCheckStepsPerLook, &stop_requested,
                           const_cast<std::stop_token*>(&stop));
  std::vector<SqlRow> rows;
  try {
    rows = destination.query(QStringLiteral("PRAGMA quick_check"));
  } catch (...) {
    sqlite3_progress_handler(destination.handle(), 0, nullptr, nullptr);
    throw_if_stopped(stop);
    throw;
  }
  sqlite3_progress_handler(destination.handle(), 0, nullptr, nullptr);
  const QString first = rows.empty() || rows.front().empty() ? QString() : value_text(rows.front().front());
  if (first.toLower() != QLatin1String("ok")) throw DatabaseError(BACKUP_INTEGRITY_MESSAGE, 0);
}

// Makes the copy durable through the handle it was written with, so that what is flushed is this
// copy's file, whatever became of its name meanwhile.
void flush_to_disk(const Connection& destination) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(destination.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr || file->pMethods->xSync(file, SQLITE_SYNC_FULL) != SQLITE_OK) {
    throw BackupFileError("cannot write the daily copy to disk");
  }
}

void write_copy(const QString& live, const QString& temp, const QString& target, const DailyBackupOptions& options) {
  {
    std::optional<Connection> destination;
    ReadOptions read;
    read.timeout_seconds = options.journal_wait_seconds;
    read.snapshot = false;  // the job copies the pages itself
    consistent_read(
        config::get_db_uri(live),
        [&](const ReadOnlyConnection& source) {
          // Each read writes a file of its own from nothing: what a read before it left (cut off
          // by a commit) is no part of it.
          destination.reset();
          destination.emplace(open_destination(temp));
          copy_pages(source, *destination, options);
        },
        read);
    make_rollback_journal_file(*destination);
    check_integrity(*destination, options.stop);
    throw_if_stopped(options.stop);
    flush_to_disk(*destination);
  }  // closed here, also when a step failed
  if (options.before_rename) options.before_rename();
  std::string reason;
  if (!platform::replace_file(temp.toStdString(), target.toStdString(), &reason)) {
    throw BackupFileError("cannot rename the daily copy: " + reason);
  }
  if (!platform::copy_file_status(live.toStdString(), target.toStdString())) {
    throw BackupFileError("cannot copy the times of the live database onto the daily copy");
  }
}

struct DatedFile {
  QDate date;
  QString path;
};

std::vector<DatedFile> dated_copies(const QDir& dir) {
  std::vector<DatedFile> out;
  const QStringList names =
      dir.entryList({kPrefix + QLatin1Char('*') + kSuffix}, QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : names) {
    if (const auto date = backup_file_date(name)) out.push_back({*date, dir.filePath(name)});
  }
  return out;
}

void prune(const QDir& dir) {
  std::vector<DatedFile> copies = dated_copies(dir);
  std::sort(copies.begin(), copies.end(), [](const DatedFile& a, const DatedFile& b) {
    return a.date != b.date ? a.date > b.date : a.path > b.path;
  });
  for (std::size_t i = 2; i < copies.size(); ++i) {
    // Its companions first: what opening the copy left beside it goes with it.
    for (const char* suffix : kCompanions) QFile::remove(copies[i].path + QLatin1String(suffix));
    QFile file(copies[i].path);
    if (!file.exists()) continue;
    if (!file.remove() && file.exists()) {
      throw BackupFileError("cannot delete an old daily copy: " + file.errorString().toStdString());
    }
  }
}

}  // namespace

std::optional<QDate> backup_file_date(const QString& file_name) {
  if (!file_name.startsWith(kPrefix) || !file_name.endsWith(kSuffix)) return std::nullopt;
  const QString middle = file_name.mid(kPrefix.size(), file_name.size() - kPrefix.size() - kSuffix.size());
  if (middle.size() != 10) return std::nullopt;
  const QDate date = QDate::fromString(middle, QStringLiteral("yyyy-MM-dd"));
  if (!date.isValid()) return std::nullopt;
  return date;
}

bool perform_daily_backup(const DailyBackupOptions& options) {
  const QString live = config::DB_PATH();
  const auto live_status = platform::file_status(live.toStdString());
  if (!live_status || !live_status->regular_file) return false;

  const QDir dir(config::BACKUP_DIR());
  if (!QDir().mkpath(dir.absolutePath())) throw BackupFileError("cannot create the folder of the daily copies");
  remove_leftovers(dir);
  const QDate today = options.today.value_or(QDate::currentDate());
  const QString target = dir.filePath(backup_name(today));
  if (QFileInfo::exists(target)) return false;
  require_free_space(dir, live_status->size);

  const QString temp = temporary_name(target);
  try {
    write_copy(QFileInfo(live).canonicalFilePath(), temp, target, options);
  } catch (...) {
    remove_with_companions(temp);
    // Whatever a stopped copy ran into (an interrupted check, a read given up), it was stopped.
    throw_if_stopped(options.stop);
    throw;
  }
  remove_with_companions(temp);
  prune(dir);
  return true;
}

std::vector<AvailableDb> list_available_dbs(std::optional<QDate> today) {
  std::vector<AvailableDb> out{{QString::fromUtf8(CURRENT_DATA_LABEL), config::DB_PATH()}};
  const QDir dir(config::BACKUP_DIR());
  if (!QFileInfo(dir.absolutePath()).isDir()) return out;
  const QDate now = today.value_or(QDate::currentDate());
  std::optional<DatedFile> newest;
  for (const DatedFile& copy : dated_copies(dir)) {
    if (copy.date >= now) continue;
    if (!newest || copy.date > newest->date || (copy.date == newest->date && copy.path > newest->path)) newest = copy;
  }
  if (newest) {
    out.push_back({QString::fromUtf8(PREVIOUS_COPY_LABEL_PREFIX) + newest->date.toString(QStringLiteral("dd.MM.yyyy")),
                   newest->path});
  }
  return out;
}

}  // namespace velkano::db
