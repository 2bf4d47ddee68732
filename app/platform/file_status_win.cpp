#include "app/platform/file_status.h"

#include <windows.h>

#include <vector>

namespace velkano::platform {

namespace {

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// FILETIME counts 100 ns ticks since 1601-01-01.
constexpr std::int64_t kEpochDifferenceTicks = 116444736000000000LL;

std::int64_t to_unix_ns(const FILETIME& ft) {
  const std::int64_t ticks =
      (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | static_cast<std::int64_t>(ft.dwLowDateTime);
  return (ticks - kEpochDifferenceTicks) * 100;
}

std::string last_error_text() {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, GetLastError(), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string out;
  if (n && buffer) {
    const int len = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(len));
    WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), out.data(), len, nullptr, nullptr);
  }
  if (buffer) LocalFree(buffer);
  return out;
}

}  // namespace

std::optional<FileStatus> file_status(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  FileStatus out;
  out.modified_ns = to_unix_ns(data.ftLastWriteTime);
  out.accessed_ns = to_unix_ns(data.ftLastAccessTime);
  out.size = (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | static_cast<std::int64_t>(data.nFileSizeLow);
  out.mode = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444u : 0666u;
  out.regular_file = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return out;
}

bool copy_file_status(const std::string& from, const std::string& to) {
  const std::wstring wfrom = widen(from);
  const std::wstring wto = widen(to);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wfrom.c_str(), GetFileExInfoStandard, &data)) return false;
  bool ok = true;
  HANDLE handle = CreateFileW(wto.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    ok = false;
  } else {
    ok = SetFileTime(handle, nullptr, &data.ftLastAccessTime, &data.ftLastWriteTime) != 0;
    CloseHandle(handle);
  }
  const DWORD current = GetFileAttributesW(wto.c_str());
  if (current == INVALID_FILE_ATTRIBUTES) return false;
  const DWORD wanted = (current & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) |
                       (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
  if (wanted != current && !SetFileAttributesW(wto.c_str(), wanted)) ok = false;
  return ok;
}

bool replace_file(const std::string& from, const std::string& to, std::string* error) {
  if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  if (error) *error = last_error_text();
  return false;
}

}  // namespace velkano::platform
