/*
 * Decides whether a release manifest makes an acceptable offer. update_offer first has
 * verify_update_metadata check the Ed25519 signature over the canonical JSON text, and only then
 * reads the version, address, digest and size, refusing the manifest at the first one that fails.
 * The canonical writer must reproduce the signed bytes exactly, so a change to its key order,
 * escaping or number format makes valid signatures fail. The version and digest rules are shared
 * with the download.
 */
#include "app/services/update_manifest.h"

#include "app/build_settings.h"

#include <QByteArray>
#include <QUrl>

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <string_view>

namespace velkano::update_check {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

// Works byte by byte: bytes from 0x80 up belong to UTF-8 sequences and pass through unchanged.
void write_string(const std::string& text, std::string& out) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : text) {
    // The cast matters: where char is signed, a UTF-8 byte would be negative and fall into the
    // branch for control characters.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xf];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// Declared ahead because objects and arrays nest: write_object and write_value call each other.
void write_value(const Manifest& value, std::string& out);

// An object's members with sorted keys; members named in `left_out` are not written.
void write_object(const Manifest& value, std::initializer_list<std::string_view> left_out, std::string& out) {
  // Pointers avoid copying the keys; they stay valid because the manifest is not changed while it
  // is written.
  std::vector<const std::string*> keys;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (std::find(left_out.begin(), left_out.end(), it.key()) == left_out.end()) keys.push_back(&it.key());
  }
  // std::string compares bytes as unsigned char: for UTF-8 that is code point order.
  std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  out += '{';
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) out += ',';
    write_string(*keys[i], out);
    out += ':';
    write_value(value.at(*keys[i]), out);
  }
  out += '}';
}

void write_value(const Manifest& value, std::string& out) {
  switch (value.type()) {
    case Manifest::value_t::object:
      // Nothing is left out below the top level, so a nested field named "signature" is part of
      // the signed bytes.
      write_object(value, {}, out);
      return;
    case Manifest::value_t::array: {
      out += '[';
      for (std::size_t i = 0; i < value.size(); ++i) {
        // Elements keep their order; only the keys of objects are sorted.
        if (i) out += ',';
        write_value(value[i], out);
      }
      out += ']';
      return;
    }
    case Manifest::value_t::string:
      write_string(value.get_ref<const std::string&>(), out);
      return;
    case Manifest::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return;
    // Kept apart from the signed case so that values above the signed 64-bit maximum keep their
    // digits.
    case Manifest::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return;
    default:
      out += value.dump();
      return;  // null, booleans, fractions (shortest round trip)
  }
}

// A missing field and one of another type both read as empty text, which the checks on the
// required fields then refuse.
QString text_field(const Manifest& manifest, const char* key) {
  const auto it = manifest.find(key);
  if (it == manifest.end() || !it->is_string()) return {};
  return QString::fromStdString(it->get<std::string>());
}

// A whole number of bytes from a number or a text of one; 0 for anything else.
qint64 whole_number(const Manifest& manifest, const char* key) {
  const auto it = manifest.find(key);
  if (it == manifest.end()) return 0;
  if (it->is_number_integer()) return it->get<qint64>();
  if (it->is_number_float()) {
    const double d = it->get<double>();
    // The bound lies below 2^63, about 9.22e18, so the cast cannot overflow. 1500000.0 gives
    // 1500000, while 1500000.5 gives 0.
    return (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e18) ? static_cast<qint64>(d) : 0;
  }
  if (it->is_string()) {
    bool ok = false;
    const qint64 n = QString::fromStdString(it->get<std::string>()).trimmed().toLongLong(&ok);
    return ok ? n : 0;
  }
  return 0;
}

std::optional<QByteArray> decode_b64url(const QString& text) {
  QByteArray bytes = text.toLatin1();
  // Restores padding that was left off: a key of 43 characters gets one "=", a signature of 86
  // gets two, and text whose length is already a multiple of 4 gets none.
  bytes.append(QByteArray((4 - bytes.size() % 4) % 4, '='));
  auto decoded =
      QByteArray::fromBase64Encoding(bytes, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return *decoded;
}

bool ed25519_verify(const QByteArray& key, const QByteArray& signature, const std::string& message) {
  // The raw sizes of Ed25519: a key of 32 bytes and a signature of 64. The calls below pass these
  // lengths as constants, so the check has to come first.
  if (key.size() != 32 || signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), 32));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // No digest is named because Ed25519 does its own hashing; OpenSSL requires a null digest here
  // and the whole message in a single call.
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Only 1 means a valid signature; comparing with 1 keeps negative error codes from counting as
  // success.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()), 64,
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace

QString UPDATE_PUBLIC_KEY_B64() { return QString::fromLatin1(build_settings::UPDATE_PUBLIC_KEY_B64); }

std::vector<std::uint64_t> version_tuple(const QString& value) {
  const QStringList parts = value.split(QLatin1Char('.'));
  if (parts.size() < 3 || parts.size() > 4) return {};
  std::vector<std::uint64_t> numbers;
  for (const QString& part : parts) {
    // Tested by hand because toULongLong would also accept blanks around the number. The empty
    // test catches texts such as "1..2".
    if (part.isEmpty() || !std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
      return {};
    }
    bool ok = false;
    numbers.push_back(part.toULongLong(&ok));
    if (!ok) return {};
  }
  return numbers;
}

// Compares numbers, not text: 1.10.0 is newer than 1.9.3 because 10 is greater than 9.
bool is_newer_version(const QString& available, const QString& current) {
  std::vector<std::uint64_t> a = version_tuple(available);
  std::vector<std::uint64_t> b = version_tuple(current);
  if (a.empty() || b.empty()) return false;
  const std::size_t n = std::max(a.size(), b.size());
  a.resize(n, 0);
  b.resize(n, 0);
  return a > b;
}

bool is_digest_text(const QString& value) {
  return value.size() == 64 && std::all_of(value.begin(), value.end(), [](QChar c) {
           return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
         });
}

// A signature cannot cover itself, so the two signature fields are dropped at the top level.
// {"b":1,"a":"x","signature":"s"} becomes {"a":"x","b":1}. A value that is no object is written
// whole.
std::string canonical_manifest_bytes(const Manifest& manifest) {
  std::string out;
  if (!manifest.is_object()) {
    write_value(manifest, out);
    return out;
  }
  write_object(manifest, {"signature", "signature_algorithm"}, out);
  return out;
}

bool verify_update_metadata(const Manifest& manifest, const QString& public_key_b64) {
  if (!manifest.is_object()) return false;
  // A missing algorithm reads as empty text and is refused here.
  if (text_field(manifest, "signature_algorithm").toLower() != QLatin1String("ed25519")) return false;
  const std::optional<QByteArray> key = decode_b64url(public_key_b64);
  const std::optional<QByteArray> signature = decode_b64url(text_field(manifest, "signature"));
  // The canonical form is written only for a key and a signature that can verify at all.
  if (!key || !signature || key->size() != 32 || signature->size() != 64) return false;
  return ed25519_verify(*key, *signature, canonical_manifest_bytes(manifest));
}

std::optional<UpdateInfo> update_offer(const Manifest& manifest, const QString& public_key_b64,
                                       const QString& current_version) {
  // Must stay first: every field read below relies on the signature having been checked.
  if (!verify_update_metadata(manifest, public_key_b64)) return std::nullopt;
  UpdateInfo info;
  info.current_version = current_version;
  // In the manifest "current_version" names the release on offer; in UpdateInfo the field of that
  // name holds the running one.
  info.available_version = text_field(manifest, "current_version").trimmed();
  if (!is_newer_version(info.available_version, current_version)) return std::nullopt;
  info.download_url = text_field(manifest, "download_url").trimmed();
  const QUrl url(info.download_url, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty()) return std::nullopt;
  // Lowered before the check because is_digest_text refuses capital letters, and the download
  // compares with lower-case hex.
  info.sha256 = text_field(manifest, "sha256").trimmed().toLower();
  if (!is_digest_text(info.sha256)) return std::nullopt;
  info.size = whole_number(manifest, "size");
  // A missing or unreadable size was read as 0, so the lower bound refuses it too.
  if (info.size < MIN_UPDATE_SIZE || info.size > MAX_UPDATE_SIZE) return std::nullopt;
  return info;
}

}  // namespace velkano::update_check
