/*
 * Converts between the 8-character text of a sticker and its decimal number, and builds the keys
 * under which a scan is looked up. The text is base64 for 6 bytes: five hold the number, most
 * significant first, and the last holds two Verhoeff check digits. Decoding tries each candidate
 * text and takes the first whose checksum agrees; encoding builds the same layout in reverse.
 * Base64 depends on letter case, so the lookup also tries the text with its case swapped.
 */
#include "app/features/printing/sticker_code.h"

#include "app/features/printing/cell_lookup.h"

#include <optional>

namespace velkano::printing {

const std::array<std::array<std::uint8_t, 10>, 10> VERHOEFF_D = {{
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
    {1, 2, 3, 4, 0, 6, 7, 8, 9, 5},
    {2, 3, 4, 0, 1, 7, 8, 9, 5, 6},
    {3, 4, 0, 1, 2, 8, 9, 5, 6, 7},
    {4, 0, 1, 2, 3, 9, 5, 6, 7, 8},
    {5, 9, 8, 7, 6, 0, 4, 3, 2, 1},
    {6, 5, 9, 8, 7, 1, 0, 4, 3, 2},
    {7, 6, 5, 9, 8, 2, 1, 0, 4, 3},
    {8, 7, 6, 5, 9, 3, 2, 1, 0, 4},
    {9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
}};

const std::array<std::array<std::uint8_t, 10>, 8> VERHOEFF_P = {{
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
    {1, 5, 7, 6, 2, 8, 3, 0, 9, 4},
    {5, 8, 0, 3, 7, 9, 6, 1, 4, 2},
    {8, 9, 1, 6, 0, 4, 3, 5, 2, 7},
    {9, 4, 5, 3, 1, 2, 6, 8, 7, 0},
    {4, 2, 8, 6, 5, 7, 3, 9, 0, 1},
    {2, 7, 9, 3, 8, 0, 6, 4, 1, 5},
    {7, 0, 4, 6, 9, 1, 3, 2, 5, 8},
}};

const std::array<std::uint8_t, 10> VERHOEFF_INV = {0, 4, 3, 2, 1, 5, 6, 7, 8, 9};

namespace {

constexpr int STICKER_TEXT_LENGTH = 8;
constexpr int STICKER_BYTES = 6;
constexpr char BASE64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_value(QChar c) {
  const char16_t u = c.unicode();
  if (u >= 'A' && u <= 'Z') return u - 'A';
  if (u >= 'a' && u <= 'z') return u - 'a' + 26;
  if (u >= '0' && u <= '9') return u - '0' + 52;
  if (u == '+') return 62;
  if (u == '/') return 63;
  return -1;
}

// Strict decoding of exactly 8 base64 characters into 6 bytes. 6 bytes fill 8 characters with
// no fill character, so a "=" anywhere, another alphabet (the URL-safe "-" and "_"), a blank or
// another length is refused.
std::optional<std::array<std::uint8_t, STICKER_BYTES>> decode_six_bytes(const QString& text) {
  if (text.size() != STICKER_TEXT_LENGTH) return std::nullopt;
  std::uint64_t bits = 0;
  for (const QChar c : text) {
    const int v = base64_value(c);
    if (v < 0) return std::nullopt;
    // Eight values of 6 bits make 48 bits, which fit the 64-bit integer, with the first character
    // ending up highest.
    bits = (bits << 6) | static_cast<std::uint64_t>(v);
  }
  std::array<std::uint8_t, STICKER_BYTES> bytes{};
  // Filled from the back, because the lowest 8 bits are the last byte.
  for (int i = STICKER_BYTES - 1; i >= 0; --i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits & 0xFF);
    bits >>= 8;
  }
  return bytes;
}

std::optional<QString> number_of_candidate(const QString& candidate) {
  const auto bytes = decode_six_bytes(candidate);
  if (!bytes) return std::nullopt;
  std::uint64_t number = 0;
  for (int i = 0; i < 5; ++i) number = (number << 8) | (*bytes)[static_cast<std::size_t>(i)];
  if (compute_checksum_byte(number) != (*bytes)[5]) return std::nullopt;
  return QString::number(number);
}

}  // namespace

// Works from the rightmost digit, starting at position 1. For "12", the 2 takes c from 0 to 7 and
// the 1 takes it to 4, whose inverse is 1. An empty text gives 0.
int verhoeff(const QString& digits) {
  int c = 0;
  const qsizetype n = digits.size();
  for (qsizetype i = 0; i < n; ++i) {
    const int digit = digits.at(n - 1 - i).unicode() - '0';
    // A character that is no digit is skipped but still counts as a position.
    if (digit < 0 || digit > 9) continue;
    c = VERHOEFF_D[static_cast<std::size_t>(c)]
                  [VERHOEFF_P[static_cast<std::size_t>((i + 1) % 8)][static_cast<std::size_t>(digit)]];
  }
  return VERHOEFF_INV[static_cast<std::size_t>(c)];
}

// Each half of the decimal digits gets its own check digit, and the second half is the longer one
// for an odd count. Number 1 splits into "" and "1", giving 0 and 5, so the byte is 0x05.
int compute_checksum_byte(std::uint64_t number) {
  const QString digits = QString::number(number);
  const qsizetype half = digits.size() / 2;
  const int high = verhoeff(digits.left(half));
  const int low = verhoeff(digits.mid(half));
  return (high << 4) | low;
}

QString decode_wb_qr_code(const QString& code) {
  const QString trimmed = code.trimmed();
  QStringList candidates;
  qsizetype stars = 0;
  while (stars < trimmed.size() && trimmed.at(stars) == QLatin1Char('*')) ++stars;
  candidates.append(trimmed.mid(stars));
  // '8' is itself a base64 character, so it is dropped only from a text of nine; one of eight that
  // starts with '8' is decoded whole.
  if (trimmed.size() == STICKER_TEXT_LENGTH + 1 && trimmed.startsWith(QLatin1Char('8'))) {
    candidates.append(trimmed.mid(1));
  }
  for (const QString& candidate : candidates) {
    if (const auto number = number_of_candidate(candidate)) return *number;
  }
  return {};
}

QString encode_wb_qr_code(std::uint64_t number) {
  if (number > STICKER_NUMBER_MAX) return {};
  const std::uint64_t bits = (number << 8) | static_cast<std::uint64_t>(compute_checksum_byte(number));
  QString text;
  for (int i = STICKER_TEXT_LENGTH - 1; i >= 0; --i) {
    // Takes the highest 6 bits first. Number 1 with checksum 5 is 261, or 4 * 64 + 5, which gives
    // AAAAAAEF.
    text.append(QLatin1Char(BASE64_ALPHABET[(bits >> (6 * i)) & 0x3F]));
  }
  return text;
}

// Swaps the case of ASCII letters and keeps everything else, so "aB3+" becomes "Ab3+".
QString caps_lock_spelling(const QString& text) {
  QString out = text;
  for (QChar& c : out) {
    const char16_t u = c.unicode();
    if (u >= u'a' && u <= u'z') {
      c = QChar(static_cast<char16_t>(u - (u'a' - u'A')));
    } else if (u >= u'A' && u <= u'Z') {
      c = QChar(static_cast<char16_t>(u + (u'a' - u'A')));
    }
  }
  return out;
}

QStringList scan_lookup_keys(const QString& code) {
  const QString text = code.trimmed();
  const QString swapped = caps_lock_spelling(text);
  // The text as read comes before its swapped form. A spelling that does not decode puts an empty
  // string in this list.
  return normalize_lookup_keys({text, decode_wb_qr_code(text), swapped, decode_wb_qr_code(swapped)});
}

}  // namespace velkano::printing
