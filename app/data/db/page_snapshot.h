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

// The bytes of the file as one read found them; freed with the copy, or by the connection that
// open_page_copy hands them to.
class PageCopy final {
 public:
  PageCopy(PageCopy&& other) noexcept;
  PageCopy& operator=(PageCopy&& other) noexcept;
  PageCopy(const PageCopy&) = delete;
  PageCopy& operator=(const PageCopy&) = delete;
  ~PageCopy();

  std::int64_t size() const noexcept { return size_; }

 private:
  friend std::optional<PageCopy> copy_file_pages(const ReadOnlyConnection&);
  friend ReadOnlyConnection open_page_copy(PageCopy, const QString&);
  PageCopy(unsigned char* bytes, std::int64_t size) noexcept : bytes_(bytes), size_(size) {}
  unsigned char* release() noexcept;

  unsigned char* bytes_ = nullptr;  // from sqlite3_malloc64
  std::int64_t size_ = 0;
};

// Every byte of the file behind `source`, an open connection of the live file opened `immutable`
// whose read transaction the caller has begun, read in one go through SQLite's own handle of the
// file (no lock is taken, and no second handle of the file is opened: closing one would drop the
// POSIX locks this process holds on it). Nothing but the file's state before and after tells
// whether RU Zadar committed meanwhile; the caller takes both.
// No value for an empty file and for a file larger than MAX_PAGE_COPY_BYTES. Throws DatabaseError
// when the file cannot be read or is no database.
std::optional<PageCopy> copy_file_pages(const ReadOnlyConnection& source);

// A connection that reads `pages` as the database `address` (the live file's address: the schema
// cache keys by it, and the copy is that file's committed state), with the guards of every
// connection of open_readonly_db. The pages' memory is the connection's from then on and is freed
// when it closes.
ReadOnlyConnection open_page_copy(PageCopy pages, const QString& address);

}  // namespace velkano::db
