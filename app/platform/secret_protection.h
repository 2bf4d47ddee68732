#pragma once

#include <optional>
#include <string>

// Protection of small secrets (session ids, refresh tokens) at rest, for the current user only.
//
// A protected value is a printable text: SECRET_PREFIX followed by the base64 of the sealed bytes,
// so a stored value tells by itself whether it is protected or a plain value left by an earlier
// version. On Windows the bytes are sealed with the system's per-user data protection; elsewhere
// with AES-256-GCM under a random key kept in a file that only the user may read.
//
// Nothing here ever falls back to keeping a secret in the clear: a failure is reported, and the
// caller decides (a session that cannot be protected is not stored).
// Thread rule: any thread; the key file is made once, atomically, when first needed.
namespace velkano::platform {

inline constexpr char SECRET_PREFIX[] = "vlk-protected:1:";

// True when the stored text carries the prefix of a protected value (whether or not it can still
// be opened).
bool is_protected_secret(const std::string& stored);

// The protected form of `plain`; no value when protection failed, with the reason in `error`.
std::optional<std::string> protect_secret(const std::string& plain, std::string* error = nullptr);

// The plain text of a protected value; no value when it is not in the protected form, has been
// altered, or was protected for another user or with another key.
std::optional<std::string> unprotect_secret(const std::string& stored);

// The key file of the non-Windows implementation: "Dralvo/velkano-secret.key" in the per-user
// configuration folder (XDG_CONFIG_HOME, else ~/.config). Empty on Windows.
std::string secret_key_file_path();

namespace detail {
// The system-specific sealing of raw bytes, under the common text form above.
std::optional<std::string> seal_bytes(const std::string& plain, std::string* error);
std::optional<std::string> open_bytes(const std::string& sealed);
}  // namespace detail

}  // namespace velkano::platform
