#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// Certificates made at test time with OpenSSL, so that TLS checks in the tests are real: a
// certificate authority of the test and a server certificate that it signs for the loopback
// address. Nothing is read from or written to disk.
namespace velkano::test_support {

struct TestPki {
  QSslCertificate ca;                  // the authority a client is told to trust
  QSslCertificate server_certificate;  // for 127.0.0.1, ::1 and localhost, signed by `ca`
  QSslKey server_key;

  QList<QSslCertificate> trusted() const { return {ca}; }
};

// A fresh authority (P-256 keys, SHA-256 signatures, valid from an hour ago for 30 days) and a
// server certificate signed by it. Throws std::runtime_error when OpenSSL fails.
TestPki make_test_pki(const QString& authority_name = QStringLiteral("Velkano Test Authority"));

}  // namespace velkano::test_support
