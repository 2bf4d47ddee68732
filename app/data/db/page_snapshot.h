#pragma once

#include "app/data/db/readonly_db.h"

#include <QString>

#include <cstdint>
#include <optional>

// A private copy of the live file's pages in memory, for a read that RU Zadar's commits keep
// overtaking (consistent_read.h): copying the file takes a few milliseconds where the job may take
// seconds, so the copy fits between two commits when the job does not, and the job then runs on the
// copy at its own pace.
//
// Thread rule: any thread; a copy and the connection over it belong to one thread at a time.
namespace velkano::db {

// The largest file copied into memory. Outside input is bounded before it is allocated: a larger
// file is read from the file itself only.
inline constexpr std::int64_t MAX_PAGE_COPY_BYTES = std::int64_t{512} << 20;

// Memory for the bytes of the file, and the bytes one copy found there. The memory is the
// system's own (not the allocator's, which would keep it for the process), taken for one read and
// given back when the copy ends.
class PageCopy final {
 public:
  // Memory for a file of `file_bytes` and some growth, taken and touched now: the first touch of
  // fresh memory costs more than the copy itself (the system hands its pages out one fault at a
  // time), and it is paid here, before the file's state is taken, not while RU Zadar may commit.
  // No value for an empty file, for one larger than MAX_PAGE_COPY_BYTES and when the memory cannot
  // be had: the file is then read directly only.
  static std::optional<PageCopy> reserve(std::int64_t file_bytes);

  PageCopy(PageCopy&& other) noexcept;
  PageCopy& operator=(PageCopy&& other) noexcept;
  PageCopy(const PageCopy&) = delete;
  PageCopy& operator=(const PageCopy&) = delete;
  ~PageCopy();

  std::int64_t capacity() const noexcept { return capacity_; }

 private:
  friend bool copy_file_pages(const ReadOnlyConnection&, PageCopy&);
  friend class OpenPageCopy;
  PageCopy(unsigned char* bytes, std::int64_t capacity) noexcept : bytes_(bytes), capacity_(capacity) {}
  void free() noexcept;

  unsigned char* bytes_ = nullptr;
  std::int64_t capacity_ = 0;
  std::int64_t size_ = 0;
};

// The memory all copies of this process hold now, in bytes (for tests and benchmarks).
std::int64_t page_copy_bytes_held() noexcept;

// Every byte of the file behind `source`, an open connection of the live file opened `immutable`
// whose read transaction the caller has begun, read into `into` in one go through SQLite's own
// handle of the file (no lock is taken, and no second handle of the file is opened: closing one
// would drop the POSIX locks this process holds on it). Nothing but the file's state before and
// after tells whether RU Zadar committed meanwhile; the caller takes both. The copy of a file in
// write-ahead-log mode, taken while its log is empty or gone, says rollback journal in its header:
// the same committed state, in a form SQLite opens in memory.
// False, with nothing copied, when the file has outgrown the memory or is empty now (it changed).
// Throws DatabaseError when the file cannot be read or is no database.
bool copy_file_pages(const ReadOnlyConnection& source, PageCopy& into);

// A connection that reads the copied bytes as the database `address` (the live file's address: the
// schema cache keys by it, and the copy is that file's committed state), with the guards of every
// connection of open_readonly_db, and the copy under it: the connection closes first, then the
// memory is given back.
class OpenPageCopy final {
 public:
  OpenPageCopy(PageCopy pages, const QString& address);
  OpenPageCopy(OpenPageCopy&&) noexcept = default;
  OpenPageCopy& operator=(OpenPageCopy&&) = delete;

  const ReadOnlyConnection& connection() const noexcept { return connection_; }

 private:
  PageCopy pages_;  // outlives the connection, which reads it in place
  ReadOnlyConnection connection_;
};

}  // namespace velkano::db
