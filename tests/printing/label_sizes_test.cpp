// The roll-label sizes: the presets, the stored form and the parsing of stored values.
#include "app/features/settings/label_sizes.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace velkano::print_settings {
namespace {

// Pins how a label size moves between three forms: an entry with its display name, a stored key
// such as 58x40, and a bare pair of millimetres. The preset table is checked first, as later tests
// take some expected values from it. After that size_from_key turns stored text into an entry, and
// entry_for does the same for two numbers. They differ on bad input: unusable text gives the
// default size, numbers out of range give nullopt.
TEST(LabelSizes, PresetsAreInOrderWithTheirNamesAndTheDefaultIs58By40) {
  const auto& sizes = LABEL_SIZES();
  ASSERT_EQ(sizes.size(), 46u);
  EXPECT_EQ(sizes.front(), (LabelSizeEntry{QStringLiteral("20 × 10 мм"), 20, 10}));
  EXPECT_EQ(sizes[7], (LabelSizeEntry{QStringLiteral("32 × 19 мм"), 32, 19}));
  EXPECT_EQ(sizes.back(), (LabelSizeEntry{QStringLiteral("100 × 150 мм"), 100, 150}));
  EXPECT_EQ(default_label_size(), (LabelSizeEntry{QStringLiteral("58 × 40 мм"), 58, 40}));
  // Compares addresses, so default_label_size() has to return a reference into the table itself;
  // an equal copy would fail.
  EXPECT_EQ(&default_label_size(), &sizes[26]) << "the 27th entry";
  std::set<std::pair<int, int>> seen;
  for (const LabelSizeEntry& entry : sizes) {
    // insert() reports false for a pair already seen, so two presets of one size, which would
    // share a key, fail here.
    EXPECT_TRUE(seen.insert({entry.width, entry.height}).second) << entry.name.toStdString();
    EXPECT_EQ(entry.name, preset_name(entry.width, entry.height));
    EXPECT_EQ(size_from_key(size_key(entry.width, entry.height)), entry) << "every preset survives its stored form";
  }
}

TEST(LabelSizes, StoredValuesParseToPresetCustomOrTheDefault) {
  const LabelSizeEntry preset_58_40 = default_label_size();
  const LabelSizeEntry preset_100_150{QStringLiteral("100 × 150 мм"), 100, 150};
  struct Case {
    const char* stored;
    LabelSizeEntry expected;
  };
  const Case cases[] = {
      {"58x40", preset_58_40},
      {" 58 x 40 ", preset_58_40},
      {"58X40", preset_58_40},
      {"\t58x\n40", preset_58_40},
      {"100x150", preset_100_150},
      {"058x040", preset_58_40},  // leading zeros still name the preset
      {"70x45", {QStringLiteral("70 × 45 мм (свой)"), 70, 45}},
      {"70X45", {QStringLiteral("70 × 45 мм (свой)"), 70, 45}},
      {"10x10", {QStringLiteral("10 × 10 мм (свой)"), 10, 10}},
      {"200x300", {QStringLiteral("200 × 300 мм (свой)"), 200, 300}},
      // Outside 10-200 x 10-300, malformed or empty: the default.
      {"9x40", preset_58_40},
      {"201x40", preset_58_40},
      {"58x9", preset_58_40},
      {"58x301", preset_58_40},
      {"0x0", preset_58_40},
      {"1000x40", preset_58_40},
      {"58×40", preset_58_40},  // the multiplication sign instead of the letter
      {"58х40", preset_58_40},  // a Cyrillic letter
      {"58x40x2", preset_58_40},
      {"-58x40", preset_58_40},
      {"58.5x40", preset_58_40},
      {"x40", preset_58_40},
      {"58x", preset_58_40},
      {"abc", preset_58_40},
      {"", preset_58_40},
  };
  for (const Case& c : cases) {
    // Decoded as UTF-8 so that the multiplication sign and the Cyrillic letter arrive as one
    // character each, not as stray bytes.
    EXPECT_EQ(size_from_key(QString::fromUtf8(c.stored)), c.expected) << "stored: '" << c.stored << "'";
  }
}

TEST(LabelSizes, EntriesForDimensionsPreferPresetsAndRefuseSizesOutOfRange) {
  EXPECT_EQ(entry_for(58, 40), default_label_size());
  EXPECT_EQ(entry_for(70, 45), (LabelSizeEntry{QStringLiteral("70 × 45 мм (свой)"), 70, 45}));
  // The first four pairs miss a limit by one, such as widths 9 and 201 around 10 to 200, so an
  // off-by-one in a comparison shows.
  for (const auto& [w, h] :
       std::vector<std::pair<int, int>>{{9, 40}, {201, 40}, {58, 9}, {58, 301}, {0, 0}, {-5, 40}}) {
    EXPECT_EQ(entry_for(w, h), std::nullopt) << w << "x" << h;
  }
  EXPECT_EQ(size_key(58, 40), QStringLiteral("58x40"));
}

}  // namespace
}  // namespace velkano::print_settings
