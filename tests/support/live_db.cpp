/*
 * Points the configuration at an empty database file in a temporary folder, and records the SQL
 * that SQLite runs. Recording relies on an auto-extension that attaches a trace callback to each
 * connection as it opens, so a connection opened before the first start() stays untraced. The
 * callback and the log's static methods share one process-wide list behind a mutex.
 */
#include "tests/support/live_db.h"

#include "app/config/config.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <ctime>

namespace velkano::test_support {

namespace {

struct Log {
  std::mutex mutex;
  std::vector<LoggedStatement> entries;
  bool registered = false;
};

Log& log() {
  static Log l;
  return l;
}

int on_trace(unsigned, void*, void* p, void*) {
  auto* stmt = static_cast<sqlite3_stmt*>(p);
  // This text keeps its placeholders unexpanded, so bound values do not reach the log.
  const char* sql = sqlite3_sql(stmt);
  Log& l = log();
  std::lock_guard guard(l.mutex);
  l.entries.push_back({QString::fromUtf8(sql ? sql : ""), sqlite3_bind_parameter_count(stmt)});
  return 0;
}

int install_trace(sqlite3* db, char**, const sqlite3_api_routines*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &on_trace, nullptr);
  return SQLITE_OK;
}

}  // namespace

LiveDbFolder::LiveDbFolder() : dir_(QDir::tempPath() + QStringLiteral("/velkano-db-XXXXXX")) {
  folder_ = QDir(dir_.path()).canonicalPath();
  live_ = QDir(folder_).filePath(QStringLiteral("wb_dudov_db.sqlite"));
  // DB_PATH names the override only when that file exists, and is fixed when first read: make
  // the file (an empty file is an empty database) and fix DB_PATH now.
  QFile(live_).open(QIODevice::WriteOnly);
  set_env("WB_DUDOV_DB_PATH", live_);
  config::reset_for_testing();
  config::DB_PATH();
}

QString LiveDbFolder::file(const QString& name) const { return QDir(folder_).filePath(name); }

void StatementLog::start() {
  Log& l = log();
  std::lock_guard guard(l.mutex);
  if (!l.registered) {
    // SQLite takes the entry point as a plain void function but calls it with install_trace's real
    // signature, hence the cast.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&install_trace));
    l.registered = true;
  }
  l.entries.clear();
}

std::vector<LoggedStatement> StatementLog::take() {
  Log& l = log();
  std::lock_guard guard(l.mutex);
  // Emptied under the lock, so a statement traced meanwhile on another thread lands in the next
  // take().
  return std::exchange(l.entries, {});
}

void StatementLog::clear() { take(); }

void pin_time_zone(const char* zone) {
  set_env("TZ", QString::fromUtf8(zone));
  // Makes the C library reread TZ.
  tzset();
}

}  // namespace velkano::test_support
