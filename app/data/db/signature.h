#pragma once

#include <QString>

#include <cstdint>

// The change signature of a database file: (modification time in nanoseconds, size) of the file
// and of its "-wal" companion. Two signatures are only compared for equality; a change poll that
// sees a different one reloads.
namespace velkano::db {

struct FileSignature {
  std::int64_t modified_ns = 0;
  std::int64_t size = 0;
  friend bool operator==(const FileSignature&, const FileSignature&) = default;
};

struct DatabaseSignature {
  FileSignature database;
  FileSignature wal;
  friend bool operator==(const DatabaseSignature&, const DatabaseSignature&) = default;
};

// A file that cannot be examined gives (0, 0). Empty path: ACTIVE_DB_PATH. Never throws.
DatabaseSignature database_signature(const QString& path = {});
// The same for one file.
FileSignature file_signature(const QString& path);

}  // namespace velkano::db
