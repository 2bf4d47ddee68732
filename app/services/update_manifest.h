#pragma once

#include "app/services/update_types.h"
#include "app/version/version.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The release manifest of the maker's server: its version rules, the canonical form that the
// maker signs, and the Ed25519 check that must pass before anything in it is trusted.
// Pure functions; any thread.
namespace velkano::update_check {

using Manifest = nlohmann::ordered_json;

inline constexpr const char* CURRENT_RELEASE_VERSION = version::RELEASE_VERSION;
inline constexpr qint64 MIN_UPDATE_SIZE = 1000000;    // 1 MB
inline constexpr qint64 MAX_UPDATE_SIZE = 314572800;  // 300 MiB

// The maker's release key of this build (base64url, 43 characters); empty when the build has
// none, and then no manifest verifies.
QString UPDATE_PUBLIC_KEY_B64();

// The numbers of a version text: ASCII digits, then two or three groups of "." and digits.
// Empty for anything else (a number too large for 64 bits included).
std::vector<std::uint64_t> version_tuple(const QString& value);
// True when `available` is strictly newer; the shorter version is padded with zeros, so
// 1.2.3.0 is not newer than 1.2.3. False when either is no version text.
bool is_newer_version(const QString& available, const QString& current = QString::fromLatin1(CURRENT_RELEASE_VERSION));
// Exactly 64 characters of 0-9 and a-f.
bool is_digest_text(const QString& value);

// The signed bytes: the manifest without its "signature" and "signature_algorithm" fields, as
// JSON with every object's keys sorted by code point, no blanks, non-ASCII characters as they
// are, only '"', '\' and control characters escaped (\n \r \t \b \f, others \u00xx), in UTF-8.
std::string canonical_manifest_bytes(const Manifest& manifest);

// True when "signature_algorithm" is "ed25519" (any letter case) and "signature" (base64url,
// padding optional) is a valid signature of the canonical form under `public_key_b64`.
bool verify_update_metadata(const Manifest& manifest, const QString& public_key_b64 = UPDATE_PUBLIC_KEY_B64());

// The offer that a manifest makes: no value unless it is signed, newer than `current_version`,
// downloads over https from a named host, names a digest and a size within the bounds.
std::optional<UpdateInfo> update_offer(const Manifest& manifest, const QString& public_key_b64,
                                       const QString& current_version = QString::fromLatin1(CURRENT_RELEASE_VERSION));

}  // namespace velkano::update_check
