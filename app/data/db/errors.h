#pragma once

#include <stdexcept>
#include <string>

// The errors of RU Zadar database access. A `DatabaseError` is any failure SQLite reports or the
// read-only guard refuses; a `DatabaseOperationalError` is the kind that means "cannot be opened or
// read right now" (busy, locked, missing file, missing table or column) and is worth retrying.
// Handlers of DatabaseError also take the operational kind.
namespace velkano::db {

// The refusal of the live file while RU Zadar's rollback journal is non-empty.
inline constexpr char WB_WRITE_IN_PROGRESS_MESSAGE[] = "database is busy: WB write in progress";

class DatabaseError : public std::runtime_error {
 public:
  // `sqlite_code` is SQLite's (extended) result code, or 0 for failures of our own.
  DatabaseError(const std::string& message, int sqlite_code);
  int sqlite_code() const noexcept { return code_; }
  int primary_code() const noexcept { return code_ & 0xFF; }
  // True for a failure that only says another program holds the file right now (busy or
  // locked, including the refusal while RU Zadar writes): a later attempt may well succeed.
  bool transient() const noexcept;

 private:
  int code_;
};

class DatabaseOperationalError : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
};

// True when SQLite's result code falls into the operational category.
bool is_operational_code(int sqlite_code) noexcept;

// Throws the error of the right kind for a failed SQLite call.
[[noreturn]] void raise_sqlite_error(int sqlite_code, const std::string& message);

}  // namespace velkano::db
