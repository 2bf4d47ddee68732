/*
 * Keeps the lock's PIN as a salted PBKDF2-HMAC-SHA256 digest in the settings and checks entered
 * PINs against it. Setting a PIN draws a new salt, derives the digest and stores both as base64
 * with the iteration count and credential type. Checking runs in two steps: the stored values are
 * read and validated into a payload, then the entered PIN is derived with that payload's salt and
 * count and compared. The second step does not touch the settings. Both directions share derive(),
 * so a digest matches only if it was made with the same parameters.
 */
#include "app/features/security/password_store.h"

#include "app/config/config.h"
#include "app/integrations/reviews/wb_session.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QVariant>

#include <climits>

namespace velkano::security {

namespace {

QString key(const char* name) { return QString::fromLatin1(name); }

// Strict standard base64 of a stored text no longer than `max_text`; no value otherwise. The
// length is checked before anything is decoded.
std::optional<QByteArray> decode_stored(const QVariant& stored, qsizetype max_text) {
  if (!stored.isValid() || stored.isNull()) return std::nullopt;
  const QString text = stored.toString();
  if (text.isEmpty() || text.size() > max_text) return std::nullopt;
  // Without the abort flag Qt skips characters outside the alphabet, and a damaged text would
  // decode to different bytes instead of being refused.
  const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
      text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return decoded.decoded;
}

// The stored count as a whole number: a number type as it is, a text of decimal digits (with an
// optional sign) converted; no value for anything else.
std::optional<long long> stored_whole_number(const QVariant& stored) {
  switch (stored.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
      return stored.toLongLong();
    case QMetaType::ULongLong: {
      const qulonglong value = stored.toULongLong();
      // A larger value would turn negative in the cast.
      if (value > static_cast<qulonglong>(LLONG_MAX)) return std::nullopt;
      return static_cast<long long>(value);
    }
    default:
      break;
  }
  const QString text = stored.toString().trimmed();
  // Twenty characters hold a sign and the 19 digits of the largest long long.
  if (text.isEmpty() || text.size() > 20) return std::nullopt;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    const bool sign = i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+'));
    if (!sign && (c < QLatin1Char('0') || c > QLatin1Char('9'))) return std::nullopt;
  }
  // The conversion can still fail after the character check: a lone "+" has no digits, and
  // 9999999999999999999 overflows.
  bool ok = false;
  const long long value = text.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

// Length of padded base64, rounded up to whole groups of three bytes: 16 bytes give 24 characters,
// 32 give 44.
constexpr qsizetype base64_length(int bytes) { return ((bytes + 2) / 3) * 4; }

}  // namespace

std::optional<QByteArray> PasswordStore::derive(const QByteArray& password, const QByteArray& salt,
                                                long long iterations) {
  // The count may come from the settings, so it is checked before any work is done; the upper
  // limit also bounds how long one derivation can take.
  if (iterations < MIN_ITERATIONS || iterations > MAX_ITERATIONS) return std::nullopt;
  QByteArray out(DIGEST_BYTES, Qt::Uninitialized);
  const int ok = PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                                   reinterpret_cast<const unsigned char*>(salt.constData()),
                                   static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                                   DIGEST_BYTES, reinterpret_cast<unsigned char*>(out.data()));
  if (ok != 1) return std::nullopt;
  return out;
}

// Looks only at presence and credential type. Texts that are present but do not decode still count
// as configured; read_verification_payload() is what reports them.
bool PasswordStore::is_configured() {
  const SettingsStore& store = config::settings();
  return !store.value_string(key(APP_LOCK_HASH_KEY), QString()).isEmpty() &&
         !store.value_string(key(APP_LOCK_SALT_KEY), QString()).isEmpty() &&
         store.value_string(key(APP_LOCK_CREDENTIAL_TYPE_KEY), QString()) == QLatin1String(PIN_CREDENTIAL_TYPE);
}

// Nothing is written until both the salt and the digest exist, so a failure there leaves the
// previous PIN in force. The new salt gives the same PIN a different digest each time.
bool PasswordStore::set_password(const QString& pin) {
  QByteArray salt(SALT_BYTES, Qt::Uninitialized);
  if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), SALT_BYTES) != 1) return false;
  const std::optional<QByteArray> digest = derive(pin.toUtf8(), salt, ITERATIONS);
  if (!digest) return false;

  SettingsStore& store = config::settings();
  store.setValue(key(APP_LOCK_SALT_KEY), QString::fromLatin1(salt.toBase64()));
  store.setValue(key(APP_LOCK_HASH_KEY), QString::fromLatin1(digest->toBase64()));
  // Stored beside the digest so that it can still be verified if the default count changes later.
  store.setValue(key(APP_LOCK_ITERATIONS_KEY), ITERATIONS);
  store.setValue(key(APP_LOCK_CREDENTIAL_TYPE_KEY), QString::fromLatin1(PIN_CREDENTIAL_TYPE));
  // The employee who set up the reviews becomes the one who can recover the PIN, unless someone
  // is bound already.
  const QString recovery = store.value_string(key(reviews::WB_RECOVERY_PHONE_KEY), QString());
  const QString reviews_phone = store.value_string(key(reviews::WB_PHONE_KEY), QString());
  if (recovery.isEmpty() && !reviews_phone.isEmpty())
    store.setValue(key(reviews::WB_RECOVERY_PHONE_KEY), reviews_phone);
  store.sync();
  return true;
}

PayloadReading PasswordStore::read_verification_payload() {
  const SettingsStore& store = config::settings();
  const std::optional<QByteArray> salt =
      decode_stored(store.value(key(APP_LOCK_SALT_KEY), QVariant()), base64_length(MAX_SALT_BYTES));
  // The decoded size is checked again because the text limit is rounded up: a limit of 32 bytes
  // allows 44 characters, which can carry 33 bytes.
  if (!salt || salt->isEmpty() || salt->size() > MAX_SALT_BYTES) return {std::nullopt, PayloadStatus::bad_salt};
  const std::optional<QByteArray> digest =
      decode_stored(store.value(key(APP_LOCK_HASH_KEY), QVariant()), base64_length(DIGEST_BYTES));
  if (!digest || digest->size() != DIGEST_BYTES) return {std::nullopt, PayloadStatus::bad_digest};
  const QVariant stored_count = store.value(key(APP_LOCK_ITERATIONS_KEY), QVariant());
  // A missing count means the default, while one that is present but unreadable is refused. The
  // status names the first value that failed, in the order salt, digest, count.
  const std::optional<long long> iterations =
      stored_count.isValid() ? stored_whole_number(stored_count) : std::optional<long long>(ITERATIONS);
  if (!iterations || *iterations < MIN_ITERATIONS || *iterations > MAX_ITERATIONS) {
    return {std::nullopt, PayloadStatus::bad_iterations};
  }
  return {VerificationPayload{*salt, *digest, static_cast<int>(*iterations)}, PayloadStatus::ok};
}

std::optional<VerificationPayload> PasswordStore::verification_payload() { return read_verification_payload().payload; }

bool PasswordStore::verify_payload(const QString& pin, const std::optional<VerificationPayload>& payload) {
  // The comparison below reads DIGEST_BYTES from both buffers, so a shorter digest must be turned
  // away first. No payload means no match.
  if (!payload || payload->digest.size() != DIGEST_BYTES) return false;
  const std::optional<QByteArray> derived = derive(pin.toUtf8(), payload->salt, payload->iterations);
  if (!derived) return false;
  // Takes the same time wherever the first difference lies, so timing does not show how many
  // leading bytes matched.
  return CRYPTO_memcmp(derived->constData(), payload->digest.constData(), DIGEST_BYTES) == 0;
}

}  // namespace velkano::security
