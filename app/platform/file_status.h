#pragma once

#include <cstdint>
#include <optional>
#include <string>

// File-system facts the database layer needs beyond Qt: modification times to the nanosecond
// (the change poll compares them, and a write within the same second must still show), and the
// copy of a file's times and permission bits onto another file, and the rename that replaces a
// file. Paths are UTF-8.
namespace velkano::platform {

struct FileStatus {
  std::int64_t modified_ns = 0;  // since the Unix epoch
  std::int64_t accessed_ns = 0;  // since the Unix epoch
  std::int64_t size = 0;         // bytes
  std::uint32_t mode = 0;        // permission bits (on Windows only the read-only flag counts)
  bool regular_file = false;
};

// The status of the file, following links; no value when it cannot be examined. Never throws.
std::optional<FileStatus> file_status(const std::string& path);

// Gives `to` the permission bits, access time and modification time of `from`. False when any
// step failed; never throws.
bool copy_file_status(const std::string& from, const std::string& to);

// Renames `from` to `to`, replacing a file of that name in one step. False on failure (the
// system's reason in `error` when given); never throws.
bool replace_file(const std::string& from, const std::string& to, std::string* error = nullptr);

}  // namespace velkano::platform
