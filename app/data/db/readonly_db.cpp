#include "app/data/db/readonly_db.h"

#include "app/config/config.h"
#include "app/data/db/errors.h"
#include "app/data/db/readonly_uri.h"
#include "app/platform/file_status.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace velkano::db {

namespace {

constexpr auto kJournalPoll = std::chrono::milliseconds(15);

int readonly_authorizer(void*, int action, const char*, const char*, const char*, const char*) {
  switch (action) {
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_ALTER_TABLE:
    case SQLITE_REINDEX:
    case SQLITE_ANALYZE:
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return SQLITE_DENY;
    default:
      return SQLITE_OK;
  }
}

}  // namespace

void wait_for_live_journal(double timeout_seconds) {
  using Clock = std::chrono::steady_clock;
  // Negative or not a number: no wait; a day at the most, so that the deadline stays a clock time.
  timeout_seconds = std::isfinite(timeout_seconds) ? std::clamp(timeout_seconds, 0.0, 86400.0) : 0.0;
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout_seconds));
  while (live_database_write_in_progress()) {
    const auto now = Clock::now();
    if (now >= deadline) throw DatabaseOperationalError(WB_WRITE_IN_PROGRESS_MESSAGE, SQLITE_BUSY);
    std::this_thread::sleep_for(std::min<Clock::duration>(kJournalPoll, deadline - now));
  }
}

namespace {

// SQLite ignores a "-wal" file when the database is opened immutable, so rows RU Zadar committed
// but has not checkpointed yet would be invisible (and cell printing would wait for a cell that
// is already assigned). With a non-empty WAL the live file is therefore opened without
// `immutable`: still mode=ro, query_only and the authorizer; in WAL mode readers take no lock
// that blocks RU Zadar's writes.
bool live_wal_has_content() {
  const auto status = platform::file_status((config::DB_PATH() + QStringLiteral("-wal")).toStdString());
  return status && status->size > 0;
}

QString without_immutable(const QString& uri) {
  QString out = uri;
  out.replace(QLatin1String("&immutable=1"), QString());
  out.replace(QLatin1String("?immutable=1&"), QLatin1String("?"));
  return out;
}

}  // namespace

ReadOnlyConnection::ReadOnlyConnection(Connection&& base, QString address, bool immutable)
    : Connection(std::move(base)), address_(std::move(address)), immutable_(immutable) {}

ReadOnlyConnection open_readonly_db(const QString& db_uri, double timeout_seconds) {
  const QString address = db_uri.isEmpty() ? config::DB_URI() : db_uri;
  const double timeout = std::isfinite(timeout_seconds) ? std::max(0.0, timeout_seconds) : 0.0;
  const bool live = is_live_wb_database(address);
  if (live) wait_for_live_journal(timeout);

  QString uri = force_readonly_uri(address, live);
  bool immutable = live;
  if (live && live_wal_has_content()) {
    uri = without_immutable(uri);
    immutable = false;
  }

  Connection base = Connection::open(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  const int timeout_ms = static_cast<int>(std::min(timeout * 1000.0, 2147483647.0));
  return guarded_readonly(std::move(base), address, immutable, timeout_ms);
}

ReadOnlyConnection guarded_readonly(Connection base, QString address, bool immutable, int timeout_ms) {
  base.set_busy_timeout_ms(timeout_ms);
  // A failure below leaves through `base`, whose destructor closes the connection.
  base.exec(QStringLiteral("PRAGMA query_only = ON"));
  base.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(timeout_ms));
  const int rc = sqlite3_set_authorizer(base.handle(), &readonly_authorizer, nullptr);
  if (rc != SQLITE_OK) raise_from(base.handle(), rc);
  return ReadOnlyConnection(std::move(base), std::move(address), immutable);
}

void switch_db(const QString& path) { config::set_active_database(path); }

}  // namespace velkano::db
