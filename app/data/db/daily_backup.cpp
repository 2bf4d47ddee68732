#include "app/data/db/daily_backup.h"

#include "app/config/config.h"
#include "app/data/db/connection.h"
#include "app/data/db/errors.h"
#include "app/platform/file_status.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <thread>

namespace velkano::db {

namespace {

const QString kPrefix = QStringLiteral("wb_dudov_db_");
const QString kSuffix = QStringLiteral(".sqlite");

QString backup_name(const QDate& date) { return kPrefix + date.toString(QStringLiteral("yyyy-MM-dd")) + kSuffix; }

// Runs the online backup in steps. A busy or locked source is retried until `busy_timeout` has
// passed since the first refusal, then the step's error is raised: a file RU Zadar keeps locked
// must not keep the program's start waiting.
void copy_in_steps(const Connection& source, const Connection& destination, const DailyBackupOptions& options) {
  sqlite3_backup* backup = sqlite3_backup_init(destination.handle(), "main", source.handle(), "main");
  if (!backup) raise_from(destination.handle(), sqlite3_errcode(destination.handle()));
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> busy_since;
  int rc = SQLITE_OK;
  for (;;) {
    const auto step_started = Clock::now();
    rc = sqlite3_backup_step(backup, options.pages_per_step);
    if (rc == SQLITE_DONE) break;
    if (rc == SQLITE_OK) {
      busy_since.reset();
      std::this_thread::sleep_for(options.step_pause);
      continue;
    }
    const int primary = rc & 0xFF;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
      // Counted from the start of the first refused step: SQLite's busy handler may already
      // have waited inside it.
      if (!busy_since) busy_since = step_started;
      if (Clock::now() - *busy_since < options.busy_timeout) {
        std::this_thread::sleep_for(options.step_pause);
        continue;
      }
    }
    break;
  }
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) raise_sqlite_error(rc, sqlite3_errstr(rc));
}

void check_integrity(const Connection& destination) {
  const auto rows = destination.query(QStringLiteral("PRAGMA quick_check"));
  const QString first = rows.empty() || rows.front().empty() ? QString() : value_text(rows.front().front());
  if (first.toLower() != QLatin1String("ok")) throw DatabaseError(BACKUP_INTEGRITY_MESSAGE, 0);
}

void write_copy(const QString& live, const QString& temp, const QString& target, const DailyBackupOptions& options) {
  const int timeout_ms = static_cast<int>(options.busy_timeout.count());
  {
    const Connection source =
        Connection::open(config::file_uri(live) + QStringLiteral("?mode=ro"), SQLITE_OPEN_READONLY);
    source.set_busy_timeout_ms(timeout_ms);
    const Connection destination = Connection::open(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    destination.set_busy_timeout_ms(timeout_ms);
    copy_in_steps(source, destination, options);
    check_integrity(destination);
  }  // both closed here, also when a step failed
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
  QFile::remove(temp);

  try {
    write_copy(QFileInfo(live).canonicalFilePath(), temp, target, options);
  } catch (...) {
    QFile::remove(temp);
    throw;
  }
  QFile::remove(temp);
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
