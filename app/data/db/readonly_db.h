#pragma once

#include "app/data/db/connection.h"

#include <QString>

// The only way any part of the program opens a RU Zadar database. A connection from here can
// only read: the address is forced to mode=ro (immutable for the live file), `query_only` is on,
// and an authorizer refuses every write, schema change, ANALYZE, REINDEX, ATTACH and DETACH. For
// the live file it first waits, polling every 15 ms up to the time-out, while RU Zadar's rollback
// journal is non-empty, and then refuses with WB_WRITE_IN_PROGRESS_MESSAGE.
//
// Connections are short-lived: open one per job and let it close at the end of the job's scope,
// so RU Zadar never sees a reader hold its file.
namespace velkano::db {

inline constexpr double DEFAULT_OPEN_TIMEOUT_SECONDS = 0.15;

class ReadOnlyConnection final : public Connection {
 public:
  ReadOnlyConnection(ReadOnlyConnection&&) noexcept = default;
  ReadOnlyConnection& operator=(ReadOnlyConnection&&) noexcept = default;
  // The address this connection was opened for, as the caller gave it (the schema cache key is
  // made from it).
  const QString& address() const noexcept { return address_; }
  // True when the file was opened with `immutable=1` (the live file without write-ahead log
  // content): SQLite then neither locks the file nor notices that it changed, so nothing but the
  // file's state before and after tells whether a read saw one committed state.
  bool immutable() const noexcept { return immutable_; }

 private:
  friend ReadOnlyConnection open_readonly_db(const QString&, double);
  friend ReadOnlyConnection guarded_readonly(Connection, QString, bool, int);
  ReadOnlyConnection(Connection&& base, QString address, bool immutable);
  QString address_;
  bool immutable_ = false;
};

// Opens `db_uri` (a URI or a path; empty: DB_URI now) read-only. `timeout_seconds` (negative counts
// as 0) is the journal wait for the live file and SQLite's busy time-out.
// Throws DatabaseOperationalError when the file is busy, locked or missing, DatabaseError for
// every other failure; nothing is left open on failure.
ReadOnlyConnection open_readonly_db(const QString& db_uri = {}, double timeout_seconds = DEFAULT_OPEN_TIMEOUT_SECONDS);

// Puts `base` under the guards above (query_only, the busy time-out of `timeout_ms`, the
// authorizer) and makes it the read-only connection of `address`; closes it and throws when a
// guard cannot be set. For the openers of this layer only (open_readonly_db, OpenPageCopy).
ReadOnlyConnection guarded_readonly(Connection base, QString address, bool immutable, int timeout_ms);

// The opener's wait for the live file: polls every 15 ms while RU Zadar's rollback journal is
// non-empty and refuses with WB_WRITE_IN_PROGRESS_MESSAGE once `timeout_seconds` have passed (at
// once for 0). The road of consistent reads waits first, so that the file's state it takes next
// is not taken in the middle of a write.
void wait_for_live_journal(double timeout_seconds);

// Makes `path` (the live file or a daily copy) the active database: ACTIVE_DB_PATH and DB_URI
// change together. Interface thread only; work already started keeps the address it was given.
void switch_db(const QString& path);

}  // namespace velkano::db
