#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

// WB sticker codes: the text on a WB item sticker is base64 of 6 bytes, a 5-byte big-endian
// number and a check byte of two Verhoeff digits (one per half of the number's decimal digits).
// A scan is looked up by its own text and, for a sticker code, by the number it stands for.
// Plain functions without state; any thread.
namespace velkano::printing {

// The three standard Verhoeff tables: dihedral group D5 multiplication, position permutation,
// inverse.
extern const std::array<std::array<std::uint8_t, 10>, 10> VERHOEFF_D;
extern const std::array<std::array<std::uint8_t, 10>, 8> VERHOEFF_P;
extern const std::array<std::uint8_t, 10> VERHOEFF_INV;

// The largest number 5 bytes hold.
inline constexpr std::uint64_t STICKER_NUMBER_MAX = (std::uint64_t{1} << 40) - 1;

// The Verhoeff check digit (0..9) of a text of decimal digits: the digit that, appended on the
// right, makes it a valid Verhoeff number; 0 for an empty text. Characters other than ASCII
// digits are not expected.
int verhoeff(const QString& digits);

// The check byte of a number: the Verhoeff digit of the first half of its decimal digits (the
// shorter half when the count is odd; empty for one digit) in the high 4 bits, the second half's
// in the low 4 bits.
int compute_checksum_byte(std::uint64_t number);

// The number in decimal when the scanned code is a valid sticker code, else an empty text.
// Decoding is case-sensitive: after trimming, any leading asterisks are dropped; a 9-character
// text that begins with "8" is also tried without that "8". Only exactly 8 characters of the
// standard base64 alphabet (A-Z a-z 0-9 + /) decode, and only when the check byte matches.
QString decode_wb_qr_code(const QString& code);

// The sticker text of a number (the inverse of decode_wb_qr_code); empty above STICKER_NUMBER_MAX.
QString encode_wb_qr_code(std::uint64_t number);

// The text with the case of every ASCII letter swapped: what a code becomes on its way through a
// keyboard with Caps Lock on.
QString caps_lock_spelling(const QString& text);

// The lookup keys of a scan, in order and without repeats, each trimmed and not empty: the scanned
// text as it is and the sticker number it decodes to, then its Caps Lock spelling and the number
// that spelling decodes to. A stored code matches a scan only by one of these: a code that merely
// folds to the same lower-case text is another item's. The scan's own spelling comes first, so an
// exact match goes before a Caps Lock one.
QStringList scan_lookup_keys(const QString& code);

}  // namespace velkano::printing
