/*
 * Keeps an Ed25519 key pair in an OpenSSL object and gives out its raw public key and signatures,
 * as bytes or as base64url text. The constructor either generates the key or throws, so the other
 * methods use it without a null test.
 */
#include "tests/support/test_signing_key.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace velkano::test_support {

// Owns the OpenSSL key. EVP_PKEY_free accepts null, so this also holds when generation fails and
// the constructor throws.
struct TestSigningKey::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

namespace {
constexpr auto kB64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
}

TestSigningKey::TestSigningKey() : key_(std::make_unique<Key>()) {
  key_->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (!key_->pkey) throw std::runtime_error("test signing key: generation failed");
}

// Defined here because unique_ptr needs the complete Key to delete it.
TestSigningKey::~TestSigningKey() = default;

QString TestSigningKey::public_key_b64url() const {
  unsigned char raw[32];
  size_t length = sizeof raw;
  if (EVP_PKEY_get_raw_public_key(key_->pkey, raw, &length) != 1 || length != sizeof raw) {
    throw std::runtime_error("test signing key: public key export failed");
  }
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw), 32).toBase64(kB64Url));
}

QByteArray TestSigningKey::sign(const QByteArray& message) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char signature[64];
  size_t length = sizeof signature;
  // No digest is named, since Ed25519 does its own hashing and signs the whole message in one
  // call.
  const bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_->pkey) == 1 &&
                  EVP_DigestSign(ctx, signature, &length, reinterpret_cast<const unsigned char*>(message.constData()),
                                 static_cast<size_t>(message.size())) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) throw std::runtime_error("test signing key: signing failed");
  return QByteArray(reinterpret_cast<const char*>(signature), static_cast<qsizetype>(length));
}

QString TestSigningKey::sign_b64url(const QByteArray& message) const {
  return QString::fromLatin1(sign(message).toBase64(kB64Url));
}

}  // namespace velkano::test_support
