#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// An Ed25519 key pair made at test time, standing in for the maker's release key.
namespace velkano::test_support {

class TestSigningKey final {
 public:
  // A fresh key pair. Throws std::runtime_error when OpenSSL fails.
  TestSigningKey();
  ~TestSigningKey();
  TestSigningKey(const TestSigningKey&) = delete;
  TestSigningKey& operator=(const TestSigningKey&) = delete;

  // The 32-byte public key as base64url without padding (43 characters).
  QString public_key_b64url() const;
  // The 64-byte signature of `message`.
  QByteArray sign(const QByteArray& message) const;
  // The same as base64url without padding.
  QString sign_b64url(const QByteArray& message) const;

 private:
  struct Key;
  std::unique_ptr<Key> key_;
};

}  // namespace velkano::test_support
