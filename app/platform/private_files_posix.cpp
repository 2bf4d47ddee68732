/*
 * Creates folders and files that only their owner can use, and checks existing folders, by means
 * of POSIX modes and ownership. A file's folder is restricted before the file is opened, and the
 * privacy check builds on the ownership check.
 */
#include "app/platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace velkano::platform {

bool prepare_private_folder(const std::string& folder_path) {
  if (folder_path.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(folder_path, ec);
  if (ec) return false;
  // Also restricts a folder that already existed. Parents created on the way keep their default
  // modes.
  return ::chmod(folder_path.c_str(), S_IRWXU) == 0;
}

bool is_own_folder(const std::string& path) {
  struct stat info {};
  // lstat examines a link itself and not its target, so a link to a folder fails the S_ISDIR test.
  if (path.empty() || ::lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

bool is_private_folder(const std::string& folder_path) {
  struct stat info {};
  if (!is_own_folder(folder_path) || ::lstat(folder_path.c_str(), &info) != 0) return false;
  // Only write access counts: 0755 passes, 0775 does not.
  return (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool prepare_private_file(const std::string& file_path) {
  const std::filesystem::path path(file_path);
  if (!path.has_parent_path() || !prepare_private_folder(path.parent_path().string())) return false;
  // Without O_TRUNC existing content survives. The mode given here applies only to a new file, so
  // fchmod sets it for an existing one.
  const int fd = ::open(file_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return false;
  const bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
  ::close(fd);
  return ok;
}

}  // namespace velkano::platform
