#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The application PIN at rest: a salted PBKDF2-HMAC-SHA256 digest in the settings store, never
// the PIN itself. The store has no instances and no state of its own; everything it knows is in
// the four settings keys below.
//
// Thread rule: is_configured, set_password and read_verification_payload touch the settings
// store and run on the interface thread; verify_payload and derive touch nothing shared and are
// meant for a pool thread (one derivation at the default count takes a noticeable fraction of a
// second).
namespace velkano::security {

inline constexpr char APP_LOCK_SALT_KEY[] = "app_lock_salt";
inline constexpr char APP_LOCK_HASH_KEY[] = "app_lock_hash";
inline constexpr char APP_LOCK_ITERATIONS_KEY[] = "app_lock_iterations";
inline constexpr char APP_LOCK_CREDENTIAL_TYPE_KEY[] = "app_lock_credential_type";
inline constexpr char PIN_CREDENTIAL_TYPE[] = "pin_v1";

// The stored credential, decoded.
struct VerificationPayload {
  QByteArray salt;
  QByteArray digest;  // PasswordStore::DIGEST_BYTES long
  int iterations = 0;
};

// Why a stored credential gives no payload. A value that cannot be used verifies no PIN at all;
// only a PIN recovery replaces it.
enum class PayloadStatus {
  ok,
  bad_salt,        // missing, not strict base64, empty or longer than MAX_SALT_BYTES
  bad_digest,      // missing, not strict base64 or not DIGEST_BYTES long
  bad_iterations,  // not a whole number, or outside MIN_ITERATIONS..MAX_ITERATIONS
};

struct PayloadReading {
  std::optional<VerificationPayload> payload;  // set exactly when status is ok
  PayloadStatus status = PayloadStatus::ok;
};

class PasswordStore final {
 public:
  PasswordStore() = delete;

  // The count of every new PIN's derivation.
  static constexpr int ITERATIONS = 310000;
  static constexpr int SALT_BYTES = 16;
  static constexpr int DIGEST_BYTES = 32;
  // A stored count is used only within these bounds: a credential kept with another count still
  // verifies, but an altered huge count must not hold the lock's check for minutes or hours (the
  // upper bound is a few seconds of derivation), and a count below 1 cannot be derived.
  static constexpr long long MIN_ITERATIONS = 1;
  static constexpr long long MAX_ITERATIONS = 2'000'000;
  static constexpr int MAX_SALT_BYTES = 1024;

  // A PIN is set: digest and salt are non-empty and the credential type is "pin_v1" (the count
  // is not part of the test).
  static bool is_configured();

  // Stores a new PIN (the caller has checked it is four digits): a fresh salt from the system's
  // secure random source, its digest at ITERATIONS, then the count and the credential type, in
  // that order; fills an empty recovery phone from the reviews phone; syncs the store. False, with
  // nothing written, when no secure random bytes or no digest could be had.
  static bool set_password(const QString& pin);

  // The stored credential, decoded, or why there is none.
  static PayloadReading read_verification_payload();
  static std::optional<VerificationPayload> verification_payload();

  // True when the PIN's digest under the payload's salt and count equals the payload's digest,
  // compared in constant time. No payload, a count outside the bounds or a failed derivation:
  // false.
  static bool verify_payload(const QString& pin, const std::optional<VerificationPayload>& payload);

  // PBKDF2-HMAC-SHA256 of `password` with `salt` and `iterations`, DIGEST_BYTES long; no value
  // when the count is outside the bounds or the derivation fails.
  static std::optional<QByteArray> derive(const QByteArray& password, const QByteArray& salt, long long iterations);
};

}  // namespace velkano::security
