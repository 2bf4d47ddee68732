#pragma once

#include <string>

namespace velkano::platform {

// Makes the folder of `file_path` (created with missing parents) accessible to the current user
// only, and the file (created empty when missing) readable and writable by that user only.
// Returns false when any step failed; never throws. On Windows, where per-user data lives in the
// user's profile and registry, this only creates the folder and the file.
bool prepare_private_file(const std::string& file_path);

// Creates `folder_path` with missing parents and makes it accessible to the current user only.
bool prepare_private_folder(const std::string& folder_path);

// True when `folder_path` is a folder itself (not a link to one) that belongs to the current
// user and that no one else may write into. On Windows, where the temporary folder lies in the
// user's own profile, a folder that is no link (reparse point) passes.
bool is_private_folder(const std::string& folder_path);

// True when `path` is a folder itself (not a link to one) that belongs to the current user.
bool is_own_folder(const std::string& path);

}  // namespace velkano::platform
