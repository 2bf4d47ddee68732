// WB sticker codes both ways: known numbers and their texts, the accepted prefixes, and the
// texts that must not decode (a wrong decode would print another item's cell).
#include "app/features/printing/sticker_code.h"

#include <gtest/gtest.h>

namespace {

using namespace velkano::printing;

struct KnownCode {
  std::uint64_t number;
  int check_byte;
  const char* text;
};

// Check bytes and texts worked out by hand from the Verhoeff tables.
const KnownCode KNOWN[] = {
    {1234567890, 0x15, "AEmWAtIV"},     // halves 12345 (1) and 67890 (5)
    {1099511627775, 0x38, "//////84"},  // the largest number, halves 109951 and 1627775
    {236, 0x74, "AAAAAOx0"},            // odd count: halves "2" and "36"
    {7, 0x00, "AAAAAAcA"},              // one digit: the empty first half gives 0
    {0, 0x04, "AAAAAAAE"},
    {987654321012, 0x52, "5fTI83RS"},
};

TEST(StickerCode, KnownNumbersEncodeAndDecodeBothWays) {
  for (const KnownCode& code : KNOWN) {
    SCOPED_TRACE(code.text);
    EXPECT_EQ(compute_checksum_byte(code.number), code.check_byte);
    EXPECT_EQ(encode_wb_qr_code(code.number), QString::fromLatin1(code.text));
    EXPECT_EQ(decode_wb_qr_code(QString::fromLatin1(code.text)), QString::number(code.number));
  }
  EXPECT_EQ(encode_wb_qr_code(STICKER_NUMBER_MAX + 1), QString());
}

TEST(StickerCode, VerhoeffDigitsOfTheHalves) {
  const struct {
    const char* digits;
    int check;
  } cases[] = {{"12345", 1}, {"67890", 5}, {"236", 3}, {"", 0}, {"0", 4}, {"2", 7}, {"36", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    EXPECT_EQ(verhoeff(QString::fromLatin1(c.digits)), c.check);
  }
}

TEST(StickerCode, AcceptedPrefixesAndBlanksAround) {
  for (const char* text : {"AEmWAtIV", "*AEmWAtIV", "**AEmWAtIV", "8AEmWAtIV", "  AEmWAtIV\t", " *AEmWAtIV \r\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decode_wb_qr_code(QString::fromLatin1(text)), QStringLiteral("1234567890"));
  }
}

TEST(StickerCode, TextsThatAreNoStickerCode) {
  const char* refused[] = {
      "aemwativ",   // the right letters in the wrong case
      "AEmWAtIW",   // the last byte is not the check byte
      "AEmWAtI",    // 7 characters
      "AEmWAtIVA",  // 9 characters not beginning with "8"
      "AEmWAtIV=",  // a fill character where 6 bytes need none
      "AEmWAt==",   // 4 bytes with fill
      "AEm WAtIV",  // a blank inside
      "AEmW\tAtIV",
      "//////8-",  // the URL-safe alphabet
      "______84",
      "8*AEmWAtIV",  // the 8 comes before the asterisk: neither prefix rule applies
      "",           "***", "AEmWAtIVAEmWAtIV", "ЯEmWAtIV",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decode_wb_qr_code(QString::fromUtf8(text)), QString());
  }
}

TEST(StickerCode, LookupKeysOfAScan) {
  const struct {
    const char* scanned;
    QStringList keys;
  } cases[] = {
      // The text and its number, then the Caps Lock spelling (which decodes to no sticker here).
      {"AEmWAtIV", {QStringLiteral("AEmWAtIV"), QStringLiteral("1234567890"), QStringLiteral("aeMwaTiv")}},
      {" *AEmWAtIV ", {QStringLiteral("*AEmWAtIV"), QStringLiteral("1234567890"), QStringLiteral("*aeMwaTiv")}},
      // Scanned with Caps Lock on: the sticker and its number come from the other spelling.
      {"aeMwaTiv", {QStringLiteral("aeMwaTiv"), QStringLiteral("AEmWAtIV"), QStringLiteral("1234567890")}},
      // Folds to the same text as "AEmWAtIV" but is neither it nor its Caps Lock spelling: no key of
      // this scan matches that sticker.
      {"aemwativ", {QStringLiteral("aemwativ"), QStringLiteral("AEMWATIV")}},
      {"1234567890", {QStringLiteral("1234567890")}},                    // a number alone: one key, no repeat
      {"ШК-ABC", {QStringLiteral("ШК-ABC"), QStringLiteral("ШК-abc")}},  // Caps Lock of the Latin letters
      {"   ", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scanned);
    EXPECT_EQ(scan_lookup_keys(QString::fromUtf8(c.scanned)), c.keys);
  }
}

}  // namespace
