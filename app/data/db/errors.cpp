/*
 * Sorts SQLite result codes into two exception types by their low byte, so an extended code such
 * as 261 (256 + 5, a form of SQLITE_BUSY) is handled like plain 5.
 */
#include "app/data/db/errors.h"

#include <sqlite3.h>

namespace velkano::db {

DatabaseError::DatabaseError(const std::string& message, int sqlite_code)
    : std::runtime_error(message), code_(sqlite_code) {}

bool DatabaseError::transient() const noexcept {
  const int primary = primary_code();
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool is_operational_code(int sqlite_code) noexcept {
  switch (sqlite_code & 0xFF) {
    case SQLITE_ERROR:
    case SQLITE_PERM:
    case SQLITE_ABORT:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_INTERRUPT:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_EMPTY:
    case SQLITE_SCHEMA:
      return true;
    default:
      // Codes such as SQLITE_CORRUPT and SQLITE_NOTADB land here, and so does 0:
      // raise_sqlite_error then throws the plain DatabaseError.
      return false;
  }
}

void raise_sqlite_error(int sqlite_code, const std::string& message) {
  if (is_operational_code(sqlite_code)) throw DatabaseOperationalError(message, sqlite_code);
  throw DatabaseError(message, sqlite_code);
}

}  // namespace velkano::db
