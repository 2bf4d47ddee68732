/*
 * Creates folders and files on Windows and checks that a path is a real folder, relying on
 * inherited access rules: no call here sets or inspects permissions.
 */
#include "app/platform/private_files.h"

#include "app/platform/win_text.h"

#include <windows.h>

#include <filesystem>
#include <fstream>

namespace velkano::platform {

// A user's profile folders are private to the user by their default access rules.
bool prepare_private_folder(const std::string& folder_path) {
  if (folder_path.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::u8path(folder_path), ec);
  // Success is read from the error code, because create_directories also returns false for a
  // folder that already exists.
  return !ec;
}

bool is_own_folder(const std::string& path) {
  if (path.empty()) return false;
  const DWORD attributes = ::GetFileAttributesW(win::widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // A junction or symbolic link carries the reparse flag and is refused, since it may lead
  // elsewhere.
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool is_private_folder(const std::string& folder_path) { return is_own_folder(folder_path); }

bool prepare_private_file(const std::string& file_path) {
  const auto path = std::filesystem::u8path(file_path);
  const std::u8string folder = path.parent_path().u8string();
  if (!prepare_private_folder(std::string(folder.begin(), folder.end()))) return false;
  // Append mode creates a missing file and keeps the contents of an existing one.
  std::ofstream touch(path, std::ios::app | std::ios::binary);
  return static_cast<bool>(touch);
}

}  // namespace velkano::platform
