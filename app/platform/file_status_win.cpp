#include "app/platform/file_status.h"

#include "app/platform/win_text.h"

#include <vector>

namespace velkano::platform {

namespace {

// FILETIME counts 100 ns ticks since 1601-01-01.
constexpr std::int64_t kEpochDifferenceTicks = 116444736000000000LL;

std::int64_t to_unix_ns(const FILETIME& ft) {
  const std::int64_t ticks =
      (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | static_cast<std::int64_t>(ft.dwLowDateTime);
  return (ticks - kEpochDifferenceTicks) * 100;
}

}  // namespace

std::optional<FileStatus> file_status(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(win::widen(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  FileStatus out;
  out.modified_ns = to_unix_ns(data.ftLastWriteTime);
  out.accessed_ns = to_unix_ns(data.ftLastAccessTime);
  out.size = (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | static_cast<std::int64_t>(data.nFileSizeLow);
  out.mode = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444u : 0666u;
  out.regular_file = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return out;
}

bool copy_file_status(const std::string& from, const std::string& to) {
  const std::wstring wfrom = win::widen(from);
  const std::wstring wto = win::widen(to);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wfrom.c_str(), GetFileExInfoStandard, &data)) return false;
  bool ok = true;
  HANDLE handle =
      CreateFileW(wto.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    ok = false;
  } else {
    ok = SetFileTime(handle, nullptr, &data.ftLastAccessTime, &data.ftLastWriteTime) != 0;
    CloseHandle(handle);
  }
  const DWORD current = GetFileAttributesW(wto.c_str());
  if (current == INVALID_FILE_ATTRIBUTES) return false;
  const DWORD wanted =
      (current & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) | (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
  if (wanted != current && !SetFileAttributesW(wto.c_str(), wanted)) ok = false;
  return ok;
}

bool replace_file(const std::string& from, const std::string& to, std::string* error) {
  if (MoveFileExW(win::widen(from).c_str(), win::widen(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  if (error) *error = win::system_error_text(GetLastError());
  return false;
}

}  // namespace velkano::platform
