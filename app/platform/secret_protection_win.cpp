#include "app/platform/secret_protection.h"
#include "app/platform/win_text.h"

#include <windows.h>
#include <dpapi.h>

// The system's per-user data protection: only the same Windows user (on this machine or with a
// roaming profile) can open what was sealed. A fixed entropy text ties the values to this program.
namespace velkano::platform {

namespace {

constexpr char kEntropy[] = "velkano-secret-v1";

DATA_BLOB blob_of(const std::string& bytes) {
  DATA_BLOB blob{};
  blob.cbData = static_cast<DWORD>(bytes.size());
  blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  return blob;
}

DATA_BLOB entropy_blob() {
  DATA_BLOB blob{};
  blob.cbData = static_cast<DWORD>(sizeof kEntropy - 1);
  blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(kEntropy));
  return blob;
}

std::string take_blob(DATA_BLOB& blob) {
  std::string out(reinterpret_cast<const char*>(blob.pbData), blob.cbData);
  ::SecureZeroMemory(blob.pbData, blob.cbData);
  ::LocalFree(blob.pbData);
  return out;
}

}  // namespace

std::string secret_key_file_path() { return {}; }

namespace detail {

std::optional<std::string> seal_bytes(const std::string& plain, std::string* error) {
  DATA_BLOB in = blob_of(plain);
  DATA_BLOB entropy = entropy_blob();
  DATA_BLOB out{};
  if (!::CryptProtectData(&in, L"Velkano", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    if (error != nullptr) *error = win::system_error_text(::GetLastError());
    return std::nullopt;
  }
  return take_blob(out);
}

std::optional<std::string> open_bytes(const std::string& sealed) {
  DATA_BLOB in = blob_of(sealed);
  DATA_BLOB entropy = entropy_blob();
  DATA_BLOB out{};
  if (!::CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return std::nullopt;
  }
  return take_blob(out);
}

}  // namespace detail

}  // namespace velkano::platform
