#include "app/data/db/daily_backup.h"

#include "app/config/config.h"
#include "app/data/db/connection.h"
#include "app/data/db/consistent_read.h"
#include "app/data/db/errors.h"
#include "app/platform/file_status.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace velkano::db {

namespace {

const QString kPrefix = QStringLiteral("wb_dudov_db_");
const QString kSuffix = QStringLiteral(".sqlite");

QString backup_name(const QDate& date) { return kPrefix + date.toString(QStringLiteral("yyyy-MM-dd")) + kSuffix; }

// Pages the online backup copies between two looks at the stop request (4 MiB of 4 KiB pages).
constexpr int kPagesPerStep = 1024;
// How many of SQLite's virtual-machine steps the integrity check runs between two looks.
constexpr int kCheckStepsPerLook = 10000;

// The temporary file and the companions SQLite may have left beside it when a copy was cut off (a
// copy of a write-ahead-log point is one too).
void remove_temporary(const QString& temp) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(temp + QLatin1String(suffix));
}

void throw_if_stopped(const std::stop_token& stop) {
  if (stop.stop_requested()) throw BackupStopped();
}

struct BackupFinish {
  void operator()(sqlite3_backup* backup) const noexcept { sqlite3_backup_finish(backup); }
};

// The temporary file: no journal and no syncs of SQLite's own (nobody else reads it before it is
// renamed, a failed copy is deleted, and the whole file is flushed once before the rename), so
// that writing it adds as little as possible to the time the live file is being read.
Connection open_destination(const QString& temp) {
  Connection destination = Connection::open(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
  destination.exec(QStringLiteral("PRAGMA journal_mode = OFF"));
  destination.exec(QStringLiteral("PRAGMA synchronous = OFF"));
  return destination;
}

// Every page of `source` into `destination`, replacing what it held, inside the source's one read
// transaction: the steps follow each other without a pause and all read the same state (an
// immutable connection reads the file as it is, and the road tells whether it changed meanwhile; a
// write-ahead-log connection keeps its snapshot). No lock of the live file is taken.
void copy_pages(const ReadOnlyConnection& source, const Connection& destination, const std::stop_token& stop) {
  throw_if_stopped(stop);
  // Opens the read transaction the backup's steps share (the road has begun the transaction).
  source.query(QStringLiteral("SELECT count(*) FROM sqlite_master"));
  const std::unique_ptr<sqlite3_backup, BackupFinish> backup(
      sqlite3_backup_init(destination.handle(), "main", source.handle(), "main"));
  if (!backup) raise_from(destination.handle(), sqlite3_errcode(destination.handle()));
  int rc = SQLITE_OK;
  while (rc == SQLITE_OK) {
    throw_if_stopped(stop);
    rc = sqlite3_backup_step(backup.get(), kPagesPerStep);
  }
  if (rc != SQLITE_DONE) raise_sqlite_error(rc, sqlite3_errstr(rc));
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

void write_copy(const QString& live, const QString& temp, const QString& target, const DailyBackupOptions& options) {
  {
    const Connection destination = open_destination(temp);
    ReadOptions read;
    read.timeout_seconds = options.journal_wait_seconds;
    read.snapshot = false;  // the job copies the pages itself
    consistent_read(
        config::get_db_uri(live),
        [&](const ReadOnlyConnection& source) { copy_pages(source, destination, options.stop); }, read);
    check_integrity(destination, options.stop);
  }  // closed here, also when a step failed
  throw_if_stopped(options.stop);
  if (!platform::flush_file_to_disk(temp.toStdString())) {
    throw BackupFileError("cannot write the daily copy to disk");
  }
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
  const QDate today = options.today.value_or(QDate::currentDate());
  const QString target = dir.filePath(backup_name(today));
  if (QFileInfo::exists(target)) return false;
  const QString temp = target.left(target.size() - kSuffix.size()) + QStringLiteral(".sqlite.tmp");
  remove_temporary(temp);

  try {
    write_copy(QFileInfo(live).canonicalFilePath(), temp, target, options);
  } catch (...) {
    remove_temporary(temp);
    // Whatever a stopped copy ran into (an interrupted check, a read given up), it was stopped.
    throw_if_stopped(options.stop);
    throw;
  }
  remove_temporary(temp);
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
