#pragma once

#include <QString>
#include <QTemporaryDir>

#include <mutex>
#include <vector>

// Helpers of the database tests: a temporary live RU Zadar database set as this process's
// DB_PATH, and a log of every statement SQLite runs in this process.
namespace velkano::test_support {

// A temporary folder whose "wb_dudov_db.sqlite" is the live database of this process
// (WB_DUDOV_DB_PATH, configuration reset). The file itself is made by the test (FixtureDb).
class LiveDbFolder final {
 public:
  LiveDbFolder();
  const QString& folder() const noexcept { return folder_; }
  const QString& live_path() const noexcept { return live_; }
  // Another file in the folder (a daily copy, a second database).
  QString file(const QString& name) const;

 private:
  QTemporaryDir dir_;
  QString folder_;
  QString live_;
};

// Every statement that starts on any connection opened after the first call of
// `StatementLog::start()`, with its SQL text and its number of parameters.
struct LoggedStatement {
  QString sql;
  int parameters = 0;
};

class StatementLog final {
 public:
  // Starts logging for connections opened from now on (idempotent) and clears the log.
  static void start();
  static std::vector<LoggedStatement> take();
  static void clear();
};

// Pins the process's local time zone (TZ) so that local dates in tests do not depend on the
// machine.
void pin_time_zone(const char* zone = "Europe/Moscow");

}  // namespace velkano::test_support
