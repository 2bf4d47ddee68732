#pragma once

#include "app/services/update_manifest.h"
#include "tests/support/test_signing_key.h"

#include <QByteArray>

// Manifests for the update tests, signed with a key made by the test.
namespace velkano::update_check {

inline constexpr char kDigest[] = "3f79bb7b435b05321651daefd374cdc681dc06faa65e374e38337b88ca046dea";

// The fields of an acceptable offer of 0.0.14, unsigned.
inline Manifest offer_fields() {
  return Manifest{{"current_version", "0.0.14"},
                  {"download_url", "https://updates.example.org/Velkano_Setup.exe"},
                  {"sha256", kDigest},
                  {"size", 2000000},
                  {"notes", "Исправления"}};
}

// The fields with "signature_algorithm" and a signature of their canonical form.
inline Manifest signed_manifest(Manifest fields, const test_support::TestSigningKey& key) {
  const std::string canonical = canonical_manifest_bytes(fields);
  fields["signature_algorithm"] = "ed25519";
  fields["signature"] = key.sign_b64url(QByteArray::fromStdString(canonical)).toStdString();
  return fields;
}

}  // namespace velkano::update_check
