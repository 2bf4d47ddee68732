#include "app/platform/file_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace velkano::platform {

namespace {
std::int64_t to_ns(const timespec& ts) {
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + static_cast<std::int64_t>(ts.tv_nsec);
}
}  // namespace

std::optional<FileStatus> file_status(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileStatus out;
  out.modified_ns = to_ns(st.st_mtim);
  out.accessed_ns = to_ns(st.st_atim);
  out.size = static_cast<std::int64_t>(st.st_size);
  out.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  out.regular_file = S_ISREG(st.st_mode);
  return out;
}

bool copy_file_status(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return false;
  const timespec times[2] = {st.st_atim, st.st_mtim};
  const bool times_ok = ::utimensat(AT_FDCWD, to.c_str(), times, 0) == 0;
  const bool mode_ok = ::chmod(to.c_str(), st.st_mode & 07777) == 0;
  return times_ok && mode_ok;
}

bool replace_file(const std::string& from, const std::string& to, std::string* error) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  if (error) *error = std::strerror(errno);
  return false;
}

}  // namespace velkano::platform
