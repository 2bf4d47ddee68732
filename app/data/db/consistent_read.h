#pragma once

#include "app/data/db/readonly_db.h"
#include "app/data/db/signature.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>

// The one road by which every job reads a RU Zadar database (the table loads, the statistics, the
// pickup point, the change monitor, the cell lookups and the daily copy).
//
// RU Zadar's live file is opened `immutable` so that RU Zadar never waits for us; SQLite then
// takes no lock and never notices that the file changed, so nothing stops a read from overlapping
// one of RU Zadar's commits, and a connection's page cache can mix pages from before and after it.
// Such a read is never used: the job runs on a fresh connection inside one read transaction, the
// live file's state (its signature, the rollback journal and the header's change counter) is
// taken before and after, and a read whose state changed is thrown away. A direct read is also
// stopped as soon as the files show a commit while its statements run.
//
// A read that a commit overtook is tried again from a copy: while RU Zadar commits at a working
// pace a job of a large point, which takes longer than the time between two commits, would be
// overtaken on every try; copying the file's pages takes a few milliseconds and fits between two
// commits. So after LIVE_DIRECT_READS overtaken direct reads, each further try copies every page
// of the file in one go (page_snapshot.h), with the state taken before and after exactly as for
// a direct read, and a copy whose state changed is thrown away and taken again; the job then runs
// on the copy that held, and its answer is the committed state the copy holds; the copy's memory
// is given back to the system when the job ends (a file larger than MAX_PAGE_COPY_BYTES, or one
// whose memory cannot be had, is read directly on every try). RU Zadar is never held or refused:
// the copy takes no lock either. After LIVE_READ_ATTEMPTS tries the road answers
// with the transient refusal LIVE_FILE_CHANGED_MESSAGE (RU Zadar commits faster than the file can
// be copied). Any failure of a read whose state changed (SQLite's "database disk image is
// malformed" from a half-written page among them) is such a changed read, never damage; a failure
// with the state unchanged is passed on, and so is a failure of the job's own output
// (JobOutputError) at once.
//
// With write-ahead-log content the live file is not opened `immutable` (see open_readonly_db): the
// read transaction then holds one snapshot that SQLite keeps whole while RU Zadar commits, and
// that read is taken as it is. A daily copy is read once, with SQLite's normal locks.
//
// The daily copy of the live file is one such read too: SQLite's online backup runs inside the
// job (daily_backup.h), on direct reads only (ReadOptions::snapshot).
//
// Thread rule: any thread; each call has its own connection. The job may run more than once and
// must keep what it produces in its own result.
namespace velkano::db {

// Direct reads of the live file before the road reads a copy of its pages. One: a second direct
// read would take as long as the first against the same pace of commits, so it would most likely
// be overtaken as well, at the cost of a whole read, where a copy costs a few milliseconds and
// fits (a quiet file, the common case, is answered by the first direct read alone).
inline constexpr int LIVE_DIRECT_READS = 1;
// How often a read of the live file is tried in all, the direct reads and the copies, before the
// road answers that RU Zadar kept writing.
inline constexpr int LIVE_READ_ATTEMPTS = 4;
// The refusal after LIVE_READ_ATTEMPTS changed reads: a DatabaseOperationalError with SQLite's
// BUSY code, so transient() holds.
inline constexpr char LIVE_FILE_CHANGED_MESSAGE[] = "database is busy: WB changed the file during the read";

// What every commit of RU Zadar changes: the files' signature, the rollback journal (which exists
// or grows while RU Zadar writes and whose time moves with each commit in truncate mode; looked at
// first and last, so that a write that begins or ends meanwhile is seen) and the database header's
// file change counter (bytes 24..27, raised by every rollback-mode commit even where a file system
// keeps a coarse or late modification time).
struct LiveFileState {
  FileSignature journal_first;
  DatabaseSignature signature;
  std::optional<std::uint32_t> change_counter;  // none when the header cannot be read
  FileSignature journal;
  friend bool operator==(const LiveFileState&, const LiveFileState&) = default;
};

// The state of the live file (DB_PATH) now, as seen beside `connection`, an open connection to it:
// the header bytes are read through SQLite's own handle of the file, never through a handle of our
// own (closing a second handle of a file would drop every POSIX lock this process holds on it,
// such as the shared lock of a reader that opened the file with SQLite's normal locks). Never
// throws.
LiveFileState live_file_state(const Connection& connection);

// What a job throws when its own output failed (the daily copy's file on a full disk or without
// permission): no failure of the read, so the road passes it on at once, whether or not the live
// file changed meanwhile, and never reads again for it.
class JobOutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ReadOptions {
  // The journal wait of the live file and SQLite's busy time-out (open_readonly_db).
  double timeout_seconds = DEFAULT_OPEN_TIMEOUT_SECONDS;
  // False: every try reads the file itself, never a copy of its pages (for a job that copies the
  // pages itself, as the daily copy does).
  bool snapshot = true;
};

// How a read went.
struct ReadReport {
  // The signature of the file the result stands for: for the live file, taken before the read (a
  // later commit changes it, so a change poll comparing with it reloads); for a copy, its own.
  DatabaseSignature signature;
};

// Runs `job(connection)` as described above and returns its result. Throws the database errors:
// the transient LIVE_FILE_CHANGED_MESSAGE refusal (also when a read tried again finds RU Zadar
// inside its next write), the opener's own refusals of the first read and every failure of a read
// whose state stayed the same; and the job's JobOutputError as it came.
template <typename Job>
auto consistent_read(const QString& db_uri, Job&& job, const ReadOptions& options = {}, ReadReport* report = nullptr);

// The road itself, for a job that keeps its result on its own.
void consistent_read_with(const QString& db_uri, const ReadOptions& options,
                          const std::function<void(const ReadOnlyConnection&)>& job, ReadReport* report);

// True for the road's refusal after too many changed reads.
bool is_changed_read(const std::exception& error) noexcept;

// True when `error` says that RU Zadar only held the file at that moment (the transient kind of
// DatabaseError); false for no error and every other failure.
bool is_transient_failure(const std::exception_ptr& error) noexcept;

// True when a failure that crossed a process boundary as text says that RU Zadar only held the
// live file at that moment: the road's refusal or the opener's refusal while RU Zadar writes.
bool is_transient_failure_text(std::string_view message) noexcept;

// Seams for tests and benchmarks (empty by default; set them before reads run):
// - after every read of the live file (a direct read or a copy of its pages), once its statements
//   have ended and before its state is taken again (a test changes the file there, a benchmark
//   takes the time the file was read);
// - after every statement of a direct read of the live file has finished, with the statement's
//   text (a test commits between two statements of one job there);
// - once the connection of a read of the live file has opened, before anything of the file is
//   read (a test commits there, when the connection already holds the file's size).
void set_after_read_hook(std::function<void()> hook);
void set_statement_hook(std::function<void(std::string_view sql)> hook);
void set_opened_hook(std::function<void()> hook);

template <typename Job>
auto consistent_read(const QString& db_uri, Job&& job, const ReadOptions& options, ReadReport* report) {
  using Result = std::invoke_result_t<Job&, const ReadOnlyConnection&>;
  if constexpr (std::is_void_v<Result>) {
    consistent_read_with(
        db_uri, options, [&job](const ReadOnlyConnection& connection) { job(connection); }, report);
  } else {
    std::optional<Result> result;
    consistent_read_with(
        db_uri, options,
        [&job, &result](const ReadOnlyConnection& connection) {
          result.reset();
          result.emplace(job(connection));
        },
        report);
    return std::move(*result);
  }
}

}  // namespace velkano::db
