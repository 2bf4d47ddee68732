/*
 * Wraps SQLite's C calls so that handles are released by destructors and failing result codes
 * become exceptions. Connection::open() yields a connection, prepare() compiles a statement on it,
 * and the statement is then bound, stepped and read column by column; query() runs that whole path
 * and exec() skips it for plain commands. A statement keeps a plain pointer to its connection for
 * error messages, so the connection should stay open while the statement is in use.
 */
#include "app/data/db/connection.h"

#include "app/data/db/errors.h"

#include <sqlite3.h>

namespace velkano::db {

// The message belongs to the connection's latest call, so this must run before another SQLite call
// on the same connection replaces it.
void raise_from(sqlite3* db, int rc) {
  const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  raise_sqlite_error(rc, message ? message : "database error");
}

Statement::Statement(sqlite3* db, const QString& sql) : db_(db) {
  const QByteArray text = sql.toUtf8();
  // Only the first statement in the text is compiled, and the rest is ignored; exec() is the one
  // that runs several.
  const int rc = sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    // The destructor does not run when a constructor throws, so cleanup happens here. Finalizing
    // null does nothing and leaves the error message intact.
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    raise_from(db, rc);
  }
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

// The source gives up its handle, so that its destructor does not finalize the statement a second
// time.
Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }

void Statement::bind(int index, const SqlValue& value) {
  int rc = SQLITE_OK;
  if (std::holds_alternative<std::monostate>(value)) {
    rc = sqlite3_bind_null(stmt_, index);
  } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
    rc = sqlite3_bind_int64(stmt_, index, *i);
  } else if (const auto* d = std::get_if<double>(&value)) {
    rc = sqlite3_bind_double(stmt_, index, *d);
  } else if (const auto* s = std::get_if<QString>(&value)) {
    const QByteArray bytes = s->toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes now, because this buffer dies at the end of the
    // branch, before the statement is stepped.
    rc = sqlite3_bind_text(stmt_, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  } else if (const auto* b = std::get_if<QByteArray>(&value)) {
    rc = sqlite3_bind_blob(stmt_, index, b->constData(), static_cast<int>(b->size()), SQLITE_TRANSIENT);
  }
  if (rc != SQLITE_OK) raise_from(db_, rc);
}

void Statement::bind_all(const std::vector<SqlValue>& values) {
  // SQLite counts parameters from 1, so values[0] goes to parameter 1. A surplus value throws, and
  // a parameter never bound reads as NULL.
  for (std::size_t i = 0; i < values.size(); ++i) bind(static_cast<int>(i) + 1, values[i]);
}

void Statement::bind_utf8_static(int index, const QByteArray& utf8) {
  const int rc = sqlite3_bind_text(stmt_, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_STATIC);
  if (rc != SQLITE_OK) raise_from(db_, rc);
}

// A view whose data pointer is null binds NULL, not an empty text.
void Statement::bind_utf8_static(int index, std::string_view utf8) {
  const int rc = sqlite3_bind_text(stmt_, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_STATIC);
  if (rc != SQLITE_OK) raise_from(db_, rc);
}

// sqlite3_reset() repeats the error of the last step, which step() has already thrown, so its
// result is not checked. Bindings survive a reset, so they are cleared separately, which also
// drops pointers to caller-owned bytes.
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  raise_from(db_, rc);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

QString Statement::column_name(int column) const { return QString::fromUtf8(sqlite3_column_name(stmt_, column)); }

SqlValue Statement::column(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt_, column);
    case SQLITE_TEXT: {
      // The text is fetched before its length, since fetching may convert the value and change the
      // byte count. Passing the length keeps embedded zero bytes.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
      return QString::fromUtf8(text, sqlite3_column_bytes(stmt_, column));
    }
    case SQLITE_BLOB: {
      const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
      return QByteArray(data, sqlite3_column_bytes(stmt_, column));
    }
    default:
      return std::monostate{};
  }
}

int Statement::column_type(int column) const { return sqlite3_column_type(stmt_, column); }

std::string_view Statement::column_utf8(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
              : std::string_view();
}

// SQLite converts other storage classes here and a NULL reads as 0, so check column_type() where
// that difference matters.
std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::column_double(int column) const { return sqlite3_column_double(stmt_, column); }

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

// With sqlite3_close_v2() a connection that still has unfinalized statements is released only once
// the last of them is finalized.
void Connection::Closer::operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }

Connection::Connection(sqlite3* db) : db_(db) {}

Connection Connection::open(const QString& name, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(name.toUtf8().constData(), &db, flags | SQLITE_OPEN_URI, nullptr);
  if (rc != SQLITE_OK) {
    // Copied before the close, which frees the connection's message. SQLite usually returns a
    // handle even when opening fails; it is null when memory ran out, and closing null does
    // nothing.
    const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    sqlite3_close_v2(db);
    raise_sqlite_error(code, message);
  }
  // Later calls then return extended codes, whose low byte is the primary one:
  // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF is 5, SQLITE_BUSY.
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Statement Connection::prepare(const QString& sql) const { return Statement(db_.get(), sql); }

void Connection::exec(const QString& sql) const {
  char* error = nullptr;
  const int rc = sqlite3_exec(db_.get(), sql.toUtf8().constData(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    // SQLite allocated this message, so it is copied before being freed and before the throw
    // leaves the function.
    const std::string message = error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    raise_sqlite_error(rc, message);
  }
}

// Holds the complete result in memory, so a large table is better read by stepping a statement
// from prepare().
std::vector<SqlRow> Connection::query(const QString& sql, const std::vector<SqlValue>& params) const {
  Statement stmt = prepare(sql);
  stmt.bind_all(params);
  std::vector<SqlRow> rows;
  const int n = stmt.column_count();
  while (stmt.step()) {
    SqlRow row;
    row.reserve(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) row.push_back(stmt.column(c));
    rows.push_back(std::move(row));
  }
  return rows;
}

// Replaces any busy handler set before on this connection; zero or less turns waiting off.
void Connection::set_busy_timeout_ms(int ms) const { sqlite3_busy_timeout(db_.get(), ms); }

}  // namespace velkano::db
