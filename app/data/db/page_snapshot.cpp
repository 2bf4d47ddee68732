#include "app/data/db/page_snapshot.h"

#include "app/data/db/connection.h"
#include "app/data/db/errors.h"
#include "app/platform/system_memory.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace velkano::db {

namespace {

// Bytes read from the file at a time.
constexpr std::int64_t kReadChunk = std::int64_t{4} << 20;

sqlite3_file* file_of(const Connection& connection) {
  sqlite3_file* file = nullptr;
  const int rc = sqlite3_file_control(connection.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file);
  if (rc != SQLITE_OK || file == nullptr || file->pMethods == nullptr) {
    throw DatabaseOperationalError("cannot reach the database file to copy its pages", SQLITE_IOERR);
  }
  return file;
}

// Where the header keeps the file format's write and read versions: 1 for a rollback journal, 2
// for a write-ahead log.
constexpr std::int64_t kWriteVersionOffset = 18;
constexpr std::int64_t kReadVersionOffset = 19;
constexpr std::int64_t kHeaderBytes = 100;

// A file in write-ahead-log mode keeps saying so in its header while its log is empty or gone, and
// SQLite opens no such file in memory ("unable to open database file"). Its pages are only copied
// then (a live file beside a log with frames is read through the log, never copied), and a log that
// gains frames meanwhile changes the file's state, so such a copy is thrown away: the pages hold
// the whole committed state, which is what a rollback-journal file of the same pages holds. Only
// the copy's header changes; the file itself is never written.
void as_rollback_journal_file(unsigned char* bytes, std::int64_t size) {
  if (size < kHeaderBytes) return;
  for (const std::int64_t at : {kWriteVersionOffset, kReadVersionOffset}) {
    if (bytes[at] == 2) bytes[at] = 1;
  }
}

// The bytes of every copy this process holds.
std::atomic<std::int64_t> held_bytes{0};

// A connection over `size` bytes of a copy, read in place; the bytes stay the caller's.
ReadOnlyConnection open_copy(unsigned char* bytes, std::int64_t size, const QString& address) {
  Connection base = Connection::open(QStringLiteral(":memory:"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  const int rc = sqlite3_deserialize(base.handle(), "main", bytes, size, size, SQLITE_DESERIALIZE_READONLY);
  if (rc != SQLITE_OK) raise_from(base.handle(), rc);
  // Pages are read in place from the copy instead of being copied once more into a page cache.
  base.exec(QStringLiteral("PRAGMA mmap_size = %1").arg(size));
  return guarded_readonly(std::move(base), address, false, 0);
}

}  // namespace

std::optional<PageCopy> PageCopy::reserve(std::int64_t file_bytes) {
  if (file_bytes <= 0 || file_bytes > MAX_PAGE_COPY_BYTES) return std::nullopt;
  // Room for RU Zadar's next few commits, which may add pages before the copy is taken.
  const std::int64_t capacity = std::min(MAX_PAGE_COPY_BYTES, file_bytes + file_bytes / 16 + (std::int64_t{1} << 20));
  void* bytes = platform::take_system_memory(static_cast<std::size_t>(capacity));
  if (bytes == nullptr) return std::nullopt;
  held_bytes.fetch_add(capacity, std::memory_order_relaxed);
  return PageCopy(static_cast<unsigned char*>(bytes), capacity);
}

PageCopy::PageCopy(PageCopy&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)), capacity_(other.capacity_), size_(other.size_) {}

PageCopy& PageCopy::operator=(PageCopy&& other) noexcept {
  if (this != &other) {
    free();
    bytes_ = std::exchange(other.bytes_, nullptr);
    capacity_ = other.capacity_;
    size_ = other.size_;
  }
  return *this;
}

PageCopy::~PageCopy() { free(); }

void PageCopy::free() noexcept {
  if (bytes_ == nullptr) return;
  platform::give_back_system_memory(bytes_, static_cast<std::size_t>(capacity_));
  held_bytes.fetch_sub(capacity_, std::memory_order_relaxed);
  bytes_ = nullptr;
}

std::int64_t page_copy_bytes_held() noexcept { return held_bytes.load(std::memory_order_relaxed); }

bool copy_file_pages(const ReadOnlyConnection& source, PageCopy& into) {
  // The schema's first page read through SQLite first: a file that is no database fails here as it
  // fails for every read, and the transaction the caller began is open from now on.
  source.query(QStringLiteral("SELECT count(*) FROM sqlite_master"));
  sqlite3_file* file = file_of(source);
  sqlite3_int64 size = 0;
  if (const int rc = file->pMethods->xFileSize(file, &size); rc != SQLITE_OK)
    raise_sqlite_error(rc, sqlite3_errstr(rc));
  into.size_ = 0;
  if (size <= 0 || size > into.capacity_) return false;
  for (std::int64_t offset = 0; offset < size; offset += kReadChunk) {
    const int length = static_cast<int>(std::min<std::int64_t>(kReadChunk, size - offset));
    // A short read (the file shrank meanwhile) fills with zeros and says so; the file's state taken
    // after the copy tells that it changed.
    const int rc = file->pMethods->xRead(file, into.bytes_ + offset, length, offset);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) raise_sqlite_error(rc, sqlite3_errstr(rc));
  }
  as_rollback_journal_file(into.bytes_, size);
  into.size_ = size;
  return true;
}

OpenPageCopy::OpenPageCopy(PageCopy pages, const QString& address)
    : pages_(std::move(pages)), connection_(open_copy(pages_.bytes_, pages_.size_, address)) {}

}  // namespace velkano::db
