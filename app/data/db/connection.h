#pragma once

#include "app/data/db/sql_value.h"

#include <QString>

#include <memory>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// RAII over SQLite's C handles. A `Connection` owns one `sqlite3*` and closes it when it goes out
// of scope; a `Statement` owns one prepared statement and finalizes it. Every failure is thrown
// as the typed errors of errors.h with SQLite's own message.
// Thread rule: a connection and its statements are used by one thread at a time.
namespace velkano::db {

class Statement final {
 public:
  Statement(sqlite3* db, const QString& sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds the 1-based parameter.
  void bind(int index, const SqlValue& value);
  void bind_all(const std::vector<SqlValue>& values);
  // Binds UTF-8 bytes that the caller keeps alive until the statement is reset or destroyed.
  void bind_utf8_static(int index, const QByteArray& utf8);
  void bind_utf8_static(int index, std::string_view utf8);
  // Makes the statement ready to run again with new bindings.
  void reset();
  // Advances to the next row: true when there is one, false when the statement is done.
  bool step();
  int column_count() const;
  QString column_name(int column) const;
  SqlValue column(int column) const;
  // The value without a copy: its storage class (SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT,
  // SQLITE_BLOB or SQLITE_NULL), and of a text its UTF-8 bytes as SQLite holds them, valid
  // until the statement steps, is reset or is destroyed. column_utf8 is for TEXT values only.
  int column_type(int column) const;
  std::string_view column_utf8(int column) const;
  std::int64_t column_int64(int column) const;
  double column_double(int column) const;
  int parameter_count() const;
  sqlite3_stmt* handle() const noexcept { return stmt_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

using SqlRow = std::vector<SqlValue>;

class Connection {
 public:
  // Opens `name` (a path, or a "file:" URI) with the sqlite3_open_v2 `flags` (SQLITE_OPEN_URI is
  // always added). Throws on failure; the half-open handle is closed first.
  static Connection open(const QString& name, int flags);

  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  virtual ~Connection() = default;

  Statement prepare(const QString& sql) const;
  // Runs statements that return no rows of interest.
  void exec(const QString& sql) const;
  // Runs one statement with `params` and returns every row.
  std::vector<SqlRow> query(const QString& sql, const std::vector<SqlValue>& params = {}) const;
  void set_busy_timeout_ms(int ms) const;
  sqlite3* handle() const noexcept { return db_.get(); }
  // Closes now (also done by the destructor); a close failure is ignored.
  void close() noexcept { db_.reset(); }

 protected:
  explicit Connection(sqlite3* db);

 private:
  struct Closer {
    void operator()(sqlite3* db) const noexcept;
  };
  std::unique_ptr<sqlite3, Closer> db_;
};

// Throws the typed error for `rc` with the connection's current message.
[[noreturn]] void raise_from(sqlite3* db, int rc);

}  // namespace velkano::db
