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
  return ::chmod(folder_path.c_str(), S_IRWXU) == 0;
}

bool prepare_private_file(const std::string& file_path) {
  const std::filesystem::path path(file_path);
  if (!path.has_parent_path() || !prepare_private_folder(path.parent_path().string())) return false;
  const int fd = ::open(file_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return false;
  const bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
  ::close(fd);
  return ok;
}

}  // namespace velkano::platform
