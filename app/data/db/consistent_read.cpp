#include "app/data/db/consistent_read.h"

#include "app/config/config.h"
#include "app/data/db/errors.h"
#include "app/data/db/page_snapshot.h"
#include "app/data/db/readonly_uri.h"
#include "app/data/db/schema.h"

#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>

namespace velkano::db {

namespace {

// Where SQLite keeps the file change counter in the database header (4 bytes, big-endian).
constexpr qint64 kChangeCounterOffset = 24;

// Straight from the file through the connection's own handle, past SQLite's page cache.
std::optional<std::uint32_t> header_change_counter(const Connection& connection) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(connection.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr) {
    return std::nullopt;
  }
  unsigned char bytes[4] = {};
  if (file->pMethods->xRead(file, bytes, 4, kChangeCounterOffset) != SQLITE_OK) return std::nullopt;
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

struct Hooks {
  std::mutex mutex;
  std::function<void()> after_read;
  std::function<void(std::string_view)> statement;
  std::function<void()> opened;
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

std::function<void()> opened_hook() {
  std::lock_guard lock(hooks().mutex);
  return hooks().opened;
}

int trace_statement(unsigned type, void* context, void* statement, void*) {
  if (type == SQLITE_TRACE_PROFILE && context != nullptr) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    (*static_cast<const std::function<void(std::string_view)>*>(context))(sql ? std::string_view(sql)
                                                                              : std::string_view());
  }
  return 0;
}

// A journal that exists with content means RU Zadar was inside a write.
bool write_seen(const LiveFileState& state) { return state.journal_first.size > 0 || state.journal.size > 0; }

// The opener's journal wait, or `open` itself. A read tried again after one that overlapped a
// commit, and refused because RU Zadar is already inside its next write, is one more changed read:
// RU Zadar kept writing all the while.
template <typename Step>
auto refused_as_changed(int attempt, Step&& step) {
  try {
    return step();
  } catch (const DatabaseOperationalError& e) {
    if (attempt > 1 && std::strcmp(e.what(), WB_WRITE_IN_PROGRESS_MESSAGE) == 0) {
      throw DatabaseOperationalError(LIVE_FILE_CHANGED_MESSAGE, SQLITE_BUSY);
    }
    throw;
  }
}

QString journal_path() { return config::DB_PATH() + QStringLiteral("-journal"); }

// The part of the state the file system tells.
LiveFileState files_state() {
  LiveFileState state;
  state.journal_first = file_signature(journal_path());
  state.signature = database_signature(config::DB_PATH());
  return state;
}

// The rest, beside an open connection.
void complete_state(LiveFileState& state, const Connection& connection) {
  state.change_counter = header_change_counter(connection);
  state.journal = file_signature(journal_path());
}

// Looks at the live file now and then while a direct read's statements run, and stops the read
// as soon as RU Zadar began or made a commit: that read can no longer be used, so the next try
// starts at once instead of after the rest of a read that may take seconds. SQLite's progress
// handler of the read's connection calls it; what it costs is a clock reading per call and a
// look at the files every few milliseconds.
class OvertakeWatch {
 public:
  OvertakeWatch(const Connection& connection, const LiveFileState& before)
      : connection_(connection), journal_(before.journal), signature_(before.signature) {
    sqlite3_progress_handler(connection_.handle(), kWatchSteps, &OvertakeWatch::check, this);
  }
  ~OvertakeWatch() { sqlite3_progress_handler(connection_.handle(), 0, nullptr, nullptr); }
  OvertakeWatch(const OvertakeWatch&) = delete;
  OvertakeWatch& operator=(const OvertakeWatch&) = delete;

  // True once the read was stopped: RU Zadar wrote during it, whatever the state after says (a
  // write it rolled back leaves the file as it was).
  bool overtaken() const { return overtaken_; }

 private:
  static constexpr int kWatchSteps = 1000;  // SQLite's virtual-machine steps between two calls
  static constexpr std::chrono::milliseconds kLookEvery{2};

  static int check(void* self) {
    auto& watch = *static_cast<OvertakeWatch*>(self);
    if (watch.overtaken_) return 1;  // every later statement of the job ends at once too
    const auto now = std::chrono::steady_clock::now();
    if (now - watch.last_look_ < kLookEvery) return 0;
    watch.last_look_ = now;
    const LiveFileState state = files_state();
    watch.overtaken_ = state.journal_first != watch.journal_ || state.signature != watch.signature_;
    return watch.overtaken_ ? 1 : 0;
  }

  const Connection& connection_;
  FileSignature journal_;
  DatabaseSignature signature_;
  std::chrono::steady_clock::time_point last_look_ = std::chrono::steady_clock::now();
  bool overtaken_ = false;
};

}  // namespace

LiveFileState live_file_state(const Connection& connection) {
  LiveFileState state = files_state();
  complete_state(state, connection);
  return state;
}

void consistent_read_with(const QString& db_uri, const ReadOptions& options,
                          const std::function<void(const ReadOnlyConnection&)>& job, ReadReport* report) {
  const QString address = db_uri.isEmpty() ? config::DB_URI() : db_uri;
  if (!is_live_wb_database(address)) {
    // A daily copy: nobody writes it, and SQLite's own shared lock covers each statement.
    const ReadOnlyConnection connection = open_readonly_db(address, options.timeout_seconds);
    job(connection);
    if (report) *report = {database_signature(path_from_db_uri(address))};
    return;
  }

  // The memory of the copies, taken once for all copy tries of this read and freed with it.
  std::optional<PageCopy> pages;
  for (int attempt = 1;; ++attempt) {
    const bool from_copy = options.snapshot && attempt > LIVE_DIRECT_READS;
    if (from_copy) {
      const std::int64_t size = file_signature(config::DB_PATH()).size;
      if (!pages || pages->capacity() < size) {
        pages.reset();
        pages = PageCopy::reserve(size);  // none for a file too large to copy: it is read directly
      }
    }
    // Declared before the connection, which may still report a statement while it closes.
    const std::function<void(std::string_view)> on_statement = statement_hook();
    LiveFileState before;
    bool snapshot = false;
    std::exception_ptr failure;
    bool copied = false;
    bool outgrown = false;  // the file grew past the copy's memory: it changed
    bool overtaken = false;
    LiveFileState after;
    HeldSchemas schemas;
    {
      // Taken before the connection opens, once RU Zadar is not inside a write: an immutable
      // connection fixes the file's size when it opens, so a commit that grows the file after that
      // leaves it reading zeros past the old end ("database disk image is malformed").
      refused_as_changed(attempt, [&] { wait_for_live_journal(options.timeout_seconds); });
      before = files_state();
      const ReadOnlyConnection connection =
          refused_as_changed(attempt, [&] { return open_readonly_db(address, options.timeout_seconds); });
      if (const auto hook = opened_hook()) hook();
      // Nothing of the rows has been read yet: SQLite reads the pages with the first statement.
      complete_state(before, connection);
      snapshot = !connection.immutable();
      std::optional<OvertakeWatch> watch;  // ends before the connection closes
      try {
        // One read transaction: in WAL mode every statement of the job sees the same snapshot.
        connection.exec(QStringLiteral("BEGIN"));
        if (from_copy && !snapshot && pages) {
          copied = copy_file_pages(connection, *pages);
          outgrown = !copied;
        }
        if (!copied && !outgrown) {
          if (on_statement) {
            sqlite3_trace_v2(connection.handle(), SQLITE_TRACE_PROFILE, &trace_statement,
                             const_cast<std::function<void(std::string_view)>*>(&on_statement));
          }
          if (!snapshot) watch.emplace(connection, before);
          job(connection);
        }
      } catch (const JobOutputError&) {
        throw;  // the job's own output failed: nothing of the read to judge
      } catch (...) {
        failure = std::current_exception();
      }
      if (const auto hook = after_read_hook()) hook();
      after = live_file_state(connection);
      overtaken = watch && watch->overtaken();
    }
    const bool changed =
        !snapshot && (overtaken || outgrown || before != after || write_seen(before) || write_seen(after));
    if (!changed) {
      // The pages are one committed state of the file: the job reads them, RU Zadar writes on.
      if (copied && !failure) {
        try {
          const OpenPageCopy copy(*std::exchange(pages, std::nullopt), address);
          job(copy.connection());
        } catch (...) {
          failure = std::current_exception();
        }
      }
      schemas.keep();
      if (failure) std::rethrow_exception(failure);
      if (report) *report = {before.signature};
      return;
    }
    // Whatever the read gave, and the schemas it listed, stand for no state and are dropped.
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

void set_opened_hook(std::function<void()> hook) {
  std::lock_guard lock(hooks().mutex);
  hooks().opened = std::move(hook);
}

}  // namespace velkano::db
