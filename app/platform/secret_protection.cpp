/*
 * Turns sealed bytes into storable text and back, the same way on every system. Protecting seals
 * first, then encodes as base64 and adds the prefix; unprotecting checks prefix and size, decodes
 * strictly and hands the bytes to the system-specific opener. A failure at any step yields no
 * value.
 */
#include "app/platform/secret_protection.h"

#include <array>
#include <cstdint>

namespace velkano::platform {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// A stored secret is a few hundred bytes; anything far larger is not ours.
constexpr std::size_t kMaxStoredSize = 64 * 1024;

std::string base64_encode(const std::string& bytes) {
  std::string out;
  // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                            (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One leftover byte gives two characters and "==", two give three and "=": the single byte 0x4D
  // becomes "TQ==".
  if (rest > 0) {
    std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    if (rest == 2) v |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64_decode(const std::string& text) {
  std::array<int, 256> value{};
  // -1 marks characters outside the alphabet, so line breaks and spaces are refused too.
  value.fill(-1);
  for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = i;
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int d[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=') {
        // Padding only at the very end, and only in the last two places.
        if (i + 4 != text.size() || k < 2) return std::nullopt;
        d[k] = 0;
        ++pad;
        continue;
      }
      // A character after padding, as in "AB=C", is malformed.
      if (pad > 0) return std::nullopt;
      d[k] = value[static_cast<unsigned char>(c)];
      if (d[k] < 0) return std::nullopt;
    }
    const std::uint32_t v =
        (std::uint32_t(d[0]) << 18) | (std::uint32_t(d[1]) << 12) | (std::uint32_t(d[2]) << 6) | std::uint32_t(d[3]);
    out += static_cast<char>((v >> 16) & 0xFF);
    // Each padding mark drops one byte: "TQ==" gives v = 0x4D0000 with pad 2, so only 0x4D is
    // kept.
    if (pad < 2) out += static_cast<char>((v >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(v & 0xFF);
  }
  return out;
}

}  // namespace

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool is_protected_secret(const std::string& stored) { return stored.rfind(SECRET_PREFIX, 0) == 0; }

std::optional<std::string> protect_secret(const std::string& plain, std::string* error) {
  std::optional<std::string> sealed = detail::seal_bytes(plain, error);
  if (!sealed) return std::nullopt;
  return std::string(SECRET_PREFIX) + base64_encode(*sealed);
}

std::optional<std::string> unprotect_secret(const std::string& stored) {
  if (!is_protected_secret(stored) || stored.size() > kMaxStoredSize) return std::nullopt;
  // The array size counts the terminating zero, so one is taken off to skip exactly the 16 prefix
  // characters.
  const std::optional<std::string> sealed = base64_decode(stored.substr(sizeof(SECRET_PREFIX) - 1));
  if (!sealed) return std::nullopt;
  return detail::open_bytes(*sealed);
}

}  // namespace velkano::platform
