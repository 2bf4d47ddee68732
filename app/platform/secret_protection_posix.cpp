/*
 * Seals and opens bytes with AES-256-GCM under a key file in the user's configuration folder. Both
 * directions go through load_key, which checks the folder, then the file, and reads the key afresh
 * under a process-wide mutex. Only sealing may create a missing key. The sealed form is a format
 * byte, the nonce, the ciphertext and the tag, and both directions must agree on that layout.
 */
#include "app/platform/secret_protection.h"
#include "app/platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

// AES-256-GCM under one random key per user. The key lives in a file of mode 0600 in the user's
// configuration folder (mode 0700); a key file that someone else owns or that others may read is
// refused rather than used or repaired, since its key may be known to them.
namespace velkano::platform {

namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// First byte of each sealed value; open_bytes refuses any other, so a changed layout needs a new
// number.
constexpr unsigned char kFormat = 1;
// Authenticated along with the ciphertext but not stored in it: changing this text makes every
// value sealed before unopenable.
constexpr char kAssociatedData[] = "velkano-secret-v1";

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// Wipes the key bytes when it goes out of scope, so early returns leave no copy in this object.
struct Key {
  unsigned char bytes[kKeySize];
  ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

std::string config_folder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the key's place would then depend on the working
  // directory.
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config";
  return {};
}

std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

void set_error(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

// Reads the key from an open descriptor after checking what the file is.
bool read_checked_key(int fd, Key& key, std::string* error) {
  // The checks use the open descriptor, not the path, so the file examined is the file read even
  // if the name is replaced meanwhile.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    set_error(error, "ключ защиты недоступен");
    return false;
  }
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    set_error(error, "файл ключа защиты принадлежит другому пользователю");
    return false;
  }
  // The match is exact: 0640 is refused, and so is the stricter 0400.
  if ((st.st_mode & 0777) != 0600) {
    set_error(error, "файл ключа защиты доступен другим пользователям");
    return false;
  }
  if (st.st_size != static_cast<off_t>(kKeySize)) {
    set_error(error, "файл ключа защиты повреждён");
    return false;
  }
  std::size_t got = 0;
  // read may deliver fewer bytes than asked, so it continues until all 32 are in; a zero result
  // means the file ended early.
  while (got < kKeySize) {
    const ssize_t n = ::read(fd, key.bytes + got, kKeySize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      set_error(error, "файл ключа защиты не читается");
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool open_key(const std::string& path, Key& key, std::string* error) {
  // O_NOFOLLOW makes a symbolic link in place of the key file fail to open; O_CLOEXEC keeps the
  // descriptor out of programs started later.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    set_error(error, errno == ENOENT ? "ключ защиты не создан" : "файл ключа защиты не открывается");
    return false;
  }
  const bool ok = read_checked_key(fd, key, error);
  ::close(fd);
  return ok;
}

// Writes a new key to a temporary file and links it into place, so that the key file appears
// complete or not at all, and a key made at the same moment by another thread or process wins
// without either being lost.
bool create_key(const std::string& path, std::string* error) {
  unsigned char fresh[kKeySize];
  if (RAND_bytes(fresh, sizeof fresh) != 1) {
    set_error(error, "нет случайных данных для ключа защиты");
    return false;
  }
  // The temporary file sits beside the key file because a hard link cannot cross file systems.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    OPENSSL_cleanse(fresh, sizeof fresh);
    set_error(error, "файл ключа защиты не создаётся");
    return false;
  }
  // Sets exactly the mode that read_checked_key demands, whatever the umask.
  bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
  std::size_t put = 0;
  while (ok && put < kKeySize) {
    const ssize_t n = ::write(fd, fresh + put, kKeySize - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      put += static_cast<std::size_t>(n);
  }
  OPENSSL_cleanse(fresh, sizeof fresh);
  // The contents are flushed before the name appears, so that a crash should not leave a key file
  // without its bytes.
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  // link never replaces an existing file. EEXIST means another creator was first, which counts as
  // success: load_key then reads that key, and this one is dropped with the temporary file.
  if (ok && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
  ::unlink(temp.c_str());
  if (!ok) set_error(error, "файл ключа защиты не создаётся");
  return ok;
}

// Creates the folder if needed, then checks it without following a symbolic link. Any group or
// other permission bit refuses it: 0700 passes, 0750 does not.
bool private_folder_ok(const std::string& folder, std::string* error) {
  if (!prepare_private_folder(folder)) {
    set_error(error, "папка настроек недоступна");
    return false;
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0) {
    set_error(error, "папка настроек доступна другим пользователям");
    return false;
  }
  return true;
}

// A function-local static is built on first use, thread-safely, so it does not depend on the
// initialization order of other globals.
std::mutex& key_mutex() {
  static std::mutex m;
  return m;
}

// The user's key, made on first use. Read from the file every time, so a key file whose rights
// were changed is refused at once.
bool load_key(Key& key, bool create, std::string* error) {
  const std::string path = secret_key_file_path();
  if (path.empty()) {
    set_error(error, "не найдена папка настроек пользователя");
    return false;
  }
  // Held from the existence check through creation to the read, which orders the threads of this
  // process; between processes, the link in create_key decides.
  std::lock_guard lock(key_mutex());
  if (!private_folder_ok(folder_of(path), error)) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // Only a file that is truly absent leads to a new key, and only when sealing: a fresh key
    // could not open a value sealed earlier.
    if (errno != ENOENT || !create) {
      set_error(error, "ключ защиты не создан");
      return false;
    }
    if (!create_key(path, error)) return false;
  }
  return open_key(path, key, error);
}

}  // namespace

std::string secret_key_file_path() {
  const std::string folder = config_folder();
  return folder.empty() ? std::string() : folder + "/Dralvo/velkano-secret.key";
}

namespace detail {

std::optional<std::string> seal_bytes(const std::string& plain, std::string* error) {
  Key key;
  if (!load_key(key, true, error)) return std::nullopt;
  // GCM keeps the length of the text, so 100 plain bytes become 1 + 12 + 100 + 16 = 129.
  std::string out(1 + kNonceSize + plain.size() + kTagSize, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  bytes[0] = kFormat;
  unsigned char* nonce = bytes + 1;
  unsigned char* body = nonce + kNonceSize;
  // GCM must not use a nonce twice under one key, so each call draws a new one and stores it in
  // the result.
  if (RAND_bytes(nonce, kNonceSize) != 1) {
    set_error(error, "нет случайных данных для защиты");
    return std::nullopt;
  }
  Cipher ctx(EVP_CIPHER_CTX_new());
  int n = 0;
  int tail = 0;
  // The order matters: cipher, nonce length, key and nonce, associated data, text, and the tag
  // only after the final step. The first failure stops the chain. The text update overwrites n, so
  // body + n is the end of the ciphertext.
  const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
                  EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes, nonce) == 1 &&
                  EVP_EncryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(kAssociatedData),
                                    sizeof kAssociatedData - 1) == 1 &&
                  EVP_EncryptUpdate(ctx.get(), body, &n, reinterpret_cast<const unsigned char*>(plain.data()),
                                    static_cast<int>(plain.size())) == 1 &&
                  EVP_EncryptFinal_ex(ctx.get(), body + n, &tail) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, body + plain.size()) == 1;
  if (!ok) {
    set_error(error, "шифрование не удалось");
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> open_bytes(const std::string& sealed) {
  // At least 29 bytes are required, which also keeps the body_size subtraction from wrapping;
  // exactly 29 means an empty plain text.
  if (sealed.size() < 1 + kNonceSize + kTagSize || static_cast<unsigned char>(sealed[0]) != kFormat) {
    return std::nullopt;
  }
  Key key;
  if (!load_key(key, false, nullptr)) return std::nullopt;
  const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
  const unsigned char* nonce = bytes + 1;
  const unsigned char* body = nonce + kNonceSize;
  const std::size_t body_size = sealed.size() - 1 - kNonceSize - kTagSize;
  std::string plain(body_size, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  Cipher ctx(EVP_CIPHER_CTX_new());
  int n = 0;
  int tail = 0;
  unsigned char tag[kTagSize];
  // The tag is copied because the control call takes a non-const pointer, while the sealed bytes
  // are const.
  std::memcpy(tag, body + body_size, kTagSize);
  const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
                  EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes, nonce) == 1 &&
                  EVP_DecryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(kAssociatedData),
                                    sizeof kAssociatedData - 1) == 1 &&
                  EVP_DecryptUpdate(ctx.get(), out, &n, body, static_cast<int>(body_size)) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
                  EVP_DecryptFinal_ex(ctx.get(), out + n, &tail) == 1;
  if (!ok) {
    // Decryption writes plain text before the tag is verified in the final step, so unverified
    // output is wiped rather than returned.
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

}  // namespace detail

}  // namespace velkano::platform
