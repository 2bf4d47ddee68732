#include "app/data/db/page_snapshot.h"

#include "app/data/db/connection.h"
#include "app/data/db/errors.h"

#include <sqlite3.h>

#include <algorithm>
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

}  // namespace

PageCopy::PageCopy(PageCopy&& other) noexcept : bytes_(other.release()), size_(other.size_) {}

PageCopy& PageCopy::operator=(PageCopy&& other) noexcept {
  if (this != &other) {
    sqlite3_free(bytes_);
    size_ = other.size_;
    bytes_ = other.release();
  }
  return *this;
}

PageCopy::~PageCopy() { sqlite3_free(bytes_); }

unsigned char* PageCopy::release() noexcept { return std::exchange(bytes_, nullptr); }

std::optional<PageCopy> copy_file_pages(const ReadOnlyConnection& source) {
  // The schema's first page read through SQLite first: a file that is no database fails here as it
  // fails for every read, and the transaction the caller began is open from now on.
  source.query(QStringLiteral("SELECT count(*) FROM sqlite_master"));
  sqlite3_file* file = file_of(source);
  sqlite3_int64 size = 0;
  if (const int rc = file->pMethods->xFileSize(file, &size); rc != SQLITE_OK)
    raise_sqlite_error(rc, sqlite3_errstr(rc));
  if (size <= 0 || size > MAX_PAGE_COPY_BYTES) return std::nullopt;
  auto* bytes = static_cast<unsigned char*>(sqlite3_malloc64(static_cast<sqlite3_uint64>(size)));
  if (bytes == nullptr) throw DatabaseOperationalError("out of memory for a copy of the database", SQLITE_NOMEM);
  PageCopy copy(bytes, size);
  for (std::int64_t offset = 0; offset < size; offset += kReadChunk) {
    const int length = static_cast<int>(std::min<std::int64_t>(kReadChunk, size - offset));
    // A short read (the file shrank meanwhile) fills with zeros and says so; the file's state taken
    // after the copy tells that it changed.
    const int rc = file->pMethods->xRead(file, bytes + offset, length, offset);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) raise_sqlite_error(rc, sqlite3_errstr(rc));
  }
  return copy;
}

ReadOnlyConnection open_page_copy(PageCopy pages, const QString& address) {
  Connection base = Connection::open(QStringLiteral(":memory:"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  const sqlite3_int64 size = pages.size();
  // From here SQLite owns the bytes, also when it refuses them.
  const int rc = sqlite3_deserialize(base.handle(), "main", pages.release(), size, size,
                                     SQLITE_DESERIALIZE_READONLY | SQLITE_DESERIALIZE_FREEONCLOSE);
  if (rc != SQLITE_OK) raise_from(base.handle(), rc);
  // Pages are read in place from the copy instead of being copied once more into a page cache.
  base.exec(QStringLiteral("PRAGMA mmap_size = %1").arg(size));
  return guarded_readonly(std::move(base), address, false, 0);
}

}  // namespace velkano::db
