#pragma once

#include <QDate>
#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <vector>

// The program's own daily copies of the live RU Zadar database, kept in BACKUP_DIR as
// "wb_dudov_db_YYYY-MM-DD.sqlite" (the newest two remain), and the archive list built from them.
namespace velkano::db {

// A file-system step of the copy failed (folder, rename, times, pruning).
class BackupFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr char BACKUP_INTEGRITY_MESSAGE[] = "backup integrity check failed";
inline constexpr char CURRENT_DATA_LABEL[] = "Текущие данные";
inline constexpr char PREVIOUS_COPY_LABEL_PREFIX[] = "Предыдущее сохранение от ";

struct DailyBackupOptions {
  std::optional<QDate> today;                    // local date; unset: now
  std::chrono::milliseconds busy_timeout{5000};  // how long a busy live file is waited for
  int pages_per_step = 256;
  std::chrono::milliseconds step_pause{30};
};

// Makes today's copy through SQLite's online backup, checked with quick_check, written under a
// ".sqlite.tmp" name and renamed only when whole; then keeps the newest two dated copies.
// Returns true when a copy was made, false when the live file is missing or today's copy exists.
// Throws DatabaseError (busy past the time-out, a failing step, "backup integrity check failed")
// or BackupFileError; no partial file stays behind. Interface thread, once per start.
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
