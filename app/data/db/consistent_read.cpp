#include "app/data/db/consistent_read.h"

#include "app/config/config.h"
#include "app/data/db/errors.h"
#include "app/data/db/readonly_uri.h"
#include "app/data/db/schema.h"

#include <sqlite3.h>

#include <QFile>

#include <cstring>
#include <exception>
#include <mutex>

namespace velkano::db {

namespace {

// Where SQLite keeps the file change counter in the database header (4 bytes, big-endian).
constexpr qint64 kChangeCounterOffset = 24;

std::optional<std::uint32_t> header_change_counter(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return std::nullopt;
  unsigned char bytes[4] = {};
  if (!file.seek(kChangeCounterOffset) || file.read(reinterpret_cast<char*>(bytes), 4) != 4) return std::nullopt;
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

struct Hooks {
  std::mutex mutex;
  std::function<void()> after_read;
  std::function<void(std::string_view)> statement;
};

Hooks& hooks() {
  static Hooks h;
  return h;
}

std::function<void()> after_read_hook() {
  std::lock_guard lock(hooks().mutex);
  return hooks().after_read;
}

std::function<void(std::string_view)> statement_hook() {
  std::lock_guard lock(hooks().mutex);
  return hooks().statement;
}

int trace_statement(unsigned type, void* context, void* statement, void*) {
  if (type == SQLITE_TRACE_PROFILE && context != nullptr) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    (*static_cast<const std::function<void(std::string_view)>*>(context))(sql ? std::string_view(sql)
                                                                              : std::string_view());
  }
  return 0;
}

// A journal that exists with content at either end means RU Zadar was inside a write.
bool write_seen(const LiveFileState& state) { return state.journal.size > 0; }

// A read tried again after one that overlapped a commit, and refused because RU Zadar is already
// inside its next write, is one more changed read: RU Zadar kept writing all the while.
ReadOnlyConnection open_live(const QString& address, double timeout_seconds, int attempt) {
  try {
    return open_readonly_db(address, timeout_seconds);
  } catch (const DatabaseOperationalError& e) {
    if (attempt > 1 && std::strcmp(e.what(), WB_WRITE_IN_PROGRESS_MESSAGE) == 0) {
      throw DatabaseOperationalError(LIVE_FILE_CHANGED_MESSAGE, SQLITE_BUSY);
    }
    throw;
  }
}

}  // namespace

LiveFileState live_file_state() {
  const QString path = config::DB_PATH();
  LiveFileState state;
  state.signature = database_signature(path);
  state.change_counter = header_change_counter(path);
  // Last: a commit that had begun to write pages by now still has its journal.
  state.journal = file_signature(path + QStringLiteral("-journal"));
  return state;
}

void consistent_read_with(const QString& db_uri, const ReadOptions& options,
                          const std::function<void(const ReadOnlyConnection&)>& job, ReadReport* report) {
  const QString address = db_uri.isEmpty() ? config::DB_URI() : db_uri;
  if (!is_live_wb_database(address)) {
    // A daily copy: nobody writes it, and SQLite's own shared lock covers each statement.
    const ReadOnlyConnection connection = open_readonly_db(address, options.timeout_seconds);
    job(connection);
    if (report) *report = {database_signature(path_from_db_uri(address)), 1};
    return;
  }

  for (int attempt = 1;; ++attempt) {
    // Declared before the connection, which may still report a statement while it closes.
    const std::function<void(std::string_view)> on_statement = statement_hook();
    LiveFileState before;
    bool snapshot = false;
    std::exception_ptr failure;
    {
      const ReadOnlyConnection connection = open_live(address, options.timeout_seconds, attempt);
      // Nothing has been read yet: SQLite reads the first page with the first statement.
      before = live_file_state();
      snapshot = !connection.immutable();
      if (on_statement) {
        sqlite3_trace_v2(connection.handle(), SQLITE_TRACE_PROFILE, &trace_statement,
                         const_cast<std::function<void(std::string_view)>*>(&on_statement));
      }
      try {
        // One read transaction: in WAL mode every statement of the job sees the same snapshot.
        connection.exec(QStringLiteral("BEGIN"));
        job(connection);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    if (const auto hook = after_read_hook()) hook();
    const LiveFileState after = live_file_state();
    const bool changed = !snapshot && (before != after || write_seen(before) || write_seen(after));
    if (!changed) {
      if (failure) std::rethrow_exception(failure);
      if (report) *report = {before.signature, attempt};
      return;
    }
    // Whatever the read gave, a half-written schema listing included, stands for no state.
    forget_database_schema(address);
    if (attempt >= LIVE_READ_ATTEMPTS) throw DatabaseOperationalError(LIVE_FILE_CHANGED_MESSAGE, SQLITE_BUSY);
  }
}

bool is_changed_read(const std::exception& error) noexcept {
  const auto* database = dynamic_cast<const DatabaseError*>(&error);
  return database != nullptr && std::strcmp(database->what(), LIVE_FILE_CHANGED_MESSAGE) == 0;
}

bool is_transient_failure(const std::exception_ptr& error) noexcept {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const DatabaseError& e) {
    return e.transient();
  } catch (...) {
    return false;
  }
}

bool is_transient_failure_text(std::string_view message) noexcept {
  return message == LIVE_FILE_CHANGED_MESSAGE || message == WB_WRITE_IN_PROGRESS_MESSAGE;
}

void set_after_read_hook(std::function<void()> hook) {
  std::lock_guard lock(hooks().mutex);
  hooks().after_read = std::move(hook);
}

void set_statement_hook(std::function<void(std::string_view)> hook) {
  std::lock_guard lock(hooks().mutex);
  hooks().statement = std::move(hook);
}

}  // namespace velkano::db
