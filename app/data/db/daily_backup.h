#pragma once

#include "app/data/db/consistent_read.h"
#include "app/data/db/readonly_db.h"

#include <QDate>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

// The program's own daily copies of the live RU Zadar database, kept in BACKUP_DIR as
// "wb_dudov_db_YYYY-MM-DD.sqlite" (the newest two remain), and the archive list built from them.
namespace velkano::db {

// A file-system step of the copy failed: the folder, too little free space, writing the copy's
// file (a full disk, no permission), its flush, rename or times, pruning. Never a failure of the
// read of the live file, so never taken for one that RU Zadar's commits cut off.
class BackupFileError : public JobOutputError {
 public:
  using JobOutputError::JobOutputError;
};

// The copy was asked to stop before it was whole; nothing of it stays behind.
class BackupStopped : public std::runtime_error {
 public:
  BackupStopped() : std::runtime_error("the daily copy was stopped") {}
};

inline constexpr char BACKUP_INTEGRITY_MESSAGE[] = "backup integrity check failed";
inline constexpr char CURRENT_DATA_LABEL[] = "Текущие данные";
inline constexpr char PREVIOUS_COPY_LABEL_PREFIX[] = "Предыдущее сохранение от ";

struct DailyBackupOptions {
  std::optional<QDate> today;  // local date; unset: now
  // How long each read of the live file waits for RU Zadar's journal to go (the road's time-out).
  double journal_wait_seconds = DEFAULT_OPEN_TIMEOUT_SECONDS;
  // Looked at between the copy's steps and during its check.
  std::stop_token stop;
  // Seams for tests (empty by default), called on the copying thread: after every step of the
  // backup, with the pages still to copy and the pages of the live file; once the copy is whole,
  // checked, flushed and closed, right before its rename.
  std::function<void(int remaining, int total)> after_step;
  std::function<void()> before_rename;
};

// Makes today's copy and keeps the newest two dated copies (a copy pruned goes with the "-journal",
// "-wal" and "-shm" that opening it may have left). Returns true when a copy was made, false when
// the live file is missing or today's copy exists.
//
// Every copy writes a temporary file of its own, "wb_dudov_db_YYYY-MM-DD.sqlite.<process id>-<n>.tmp",
// so that two instances copying at once (the old one still copying while the new one starts)
// never write, flush or rename each other's file; a copy removes only its own file, and the
// temporary files of processes that have ended (or that nobody wrote for a day) are removed
// before a copy. A copy does not begin while the folder has less free space than the live file
// takes.
//
// The live file is read like every other read of it, without any lock (consistent_read.h): inside
// one read transaction of the road, SQLite's online backup copies every page into a temporary file
// made afresh for that read, in steps that follow each other without a pause, and a copy during
// which RU Zadar committed is thrown away and made again, up to the road's attempts. A failure of
// the temporary file itself ends the copy at once, whatever RU Zadar did meanwhile. Then the copy is
// made a rollback-journal file (a copy of a write-ahead-log point would otherwise leave a "-wal"
// and a "-shm" beside itself wherever it is opened), checked with quick_check, flushed to disk
// through its own handle, given the live file's times and permission bits and renamed.
//
// Throws the road's transient refusal when RU Zadar kept writing (DatabaseError::transient(): try
// again later), DatabaseError for other failures ("backup integrity check failed" among them),
// BackupFileError, or BackupStopped once `stop` was requested. No temporary file of this copy stays
// behind. Blocks for as long as the copy takes: run it off the interface thread.
bool perform_daily_backup(const DailyBackupOptions& options = {});

// One entry of the archive list.
struct AvailableDb {
  QString label;
  QString path;
  friend bool operator==(const AvailableDb&, const AvailableDb&) = default;
};

// ("Текущие данные", DB_PATH), then the newest copy dated before today as
// ("Предыдущее сохранение от DD.MM.YYYY", its path) when one exists.
std::vector<AvailableDb> list_available_dbs(std::optional<QDate> today = std::nullopt);

// The date in a copy's file name "wb_dudov_db_YYYY-MM-DD.sqlite"; no value for any other name.
std::optional<QDate> backup_file_date(const QString& file_name);

}  // namespace velkano::db
