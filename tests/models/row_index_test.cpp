// The search-text index and the rank sort under the table model.
#include "app/data/models/row_order.h"
#include "app/data/models/row_text_index.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

namespace velkano::data::models {
namespace {

using data::table::table_sort_key;
using data::table::TableSortKey;

// Returns one flag per row as find_all sets it, and on the way checks two other calls against it:
// contains must agree with the flag of each row, and text must give the row back as UTF-8. A case
// that uses this helper therefore tests three paths of the index at once.
std::vector<std::uint8_t> hits_of(const std::vector<QString>& texts, const QString& needle) {
  RowTextIndex index;
  index.assign(texts.size(), [&](std::size_t i) { return QStringView(texts[i]); });
  std::vector<std::uint8_t> hits;
  const std::string bytes = to_utf8(needle);
  index.find_all(index.needle(bytes), hits);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(index.contains(i, index.needle(bytes)), hits[i] != 0) << i;
    EXPECT_EQ(index.text(i), to_utf8(texts[i])) << i;
  }
  return hits;
}

TEST(RowTextIndex, FindsEachRowOnceAndNeverAcrossRows) {
  const QString emoji = QString::fromUcs4(U"\U0001F600", 1);
  const QString lone = QString(QChar(0xD800));
  struct Case {
    std::vector<QString> texts;
    QString needle;
    std::vector<std::uint8_t> hits;
  };
  // The flags say whether a row matches, not how often: "мыло мыло" holds "ло" twice and still
  // gives a single 1. An empty needle matches a row, and an index of no rows gives an empty
  // vector.
  const Case cases[] = {
      {{"мыло", "", "мыло мыло", "ло"}, "ло", {1, 0, 1, 1}},
      {{"ab", "cd", "abcd"}, "bc", {0, 0, 1}},  // "b|c" across the first two rows is no match
      {{"a", "a", "a"}, "aa", {0, 0, 0}},
      {{"", "", "x"}, "x", {0, 0, 1}},
      {{"x" + emoji + "y", "é"}, emoji, {1, 0}},
      {{"a" + lone, "b"}, QString(QChar(0xFFFD)), {1, 0}},  // a lone surrogate reads as U+FFFD
      {{"abc"}, "", {1}},
      {{}, "a", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(hits_of(c.texts, c.needle), c.hits) << c.needle.toStdString();
}

// The anchor is a byte offset into the needle, from 0 up to its length, so it can fall in the
// middle of a two-byte Cyrillic letter. It may steer how the search runs but must not change the
// position found.
TEST(RowTextIndex, FindsTextsLikeStringViewFindFromAnyAnchor) {
  std::mt19937 random(3);
  const std::string alphabet[] = {"а", "б", "н", "е", "т", "1", "2", " ", "a"};
  const auto draw = [&](std::size_t max) {
    std::string s;
    for (std::size_t i = random() % (max + 1); i > 0; --i) s += alphabet[random() % std::size(alphabet)];
    return s;
  };
  for (int i = 0; i < 3000; ++i) {
    const std::string haystack = draw(12);
    const std::string needle = draw(3);
    // The start reaches one byte past the end of the haystack, where string_view::find gives npos
    // even for an empty needle.
    const std::size_t from = random() % (haystack.size() + 2);
    for (std::size_t anchor = 0; anchor <= needle.size(); ++anchor) {
      EXPECT_EQ(find_text(haystack, Needle{needle, anchor}, from), std::string_view(haystack).find(needle, from))
          << haystack << " / " << needle << " @" << from << " anchor " << anchor;
    }
  }
}

TEST(RankSort, OrdersLikeAStableSortOfTheKeys) {
  std::mt19937 random(5);
  const QStringList pool = {"", "a", "А", "б", "10", "9", "12 346 ₽", "9 000 ₽", "-1", "1,5", "x1", "Я"};
  // The pool has 12 texts, so the larger sizes are bound to repeat keys, and a sort that does not
  // keep equal rows in order shows up.
  for (const std::size_t size : {0u, 1u, 5u, 63u, 64u, 500u}) {
    std::vector<TableSortKey> keys;
    for (std::size_t i = 0; i < size; ++i)
      keys.push_back(table_sort_key(pool[static_cast<int>(random() % pool.size())]));
    const ColumnRanks ranks = rank_keys(keys);
    for (const bool descending : {false, true}) {
      // A subset of the rows in a shuffled order, as shown rows are.
      std::vector<RowIndex> rows(size);
      std::iota(rows.begin(), rows.end(), RowIndex{0});
      std::shuffle(rows.begin(), rows.end(), random);
      rows.resize(size / 2 + size % 2);
      std::vector<RowIndex> expected = rows;
      // Descending swaps the operands instead of reversing the result, so rows with equal keys
      // keep their shuffled order in both directions.
      std::stable_sort(expected.begin(), expected.end(),
                       [&](RowIndex a, RowIndex b) { return descending ? keys[b] < keys[a] : keys[a] < keys[b]; });
      std::vector<RowIndex> by_rank = rows;
      sort_by_rank(by_rank, ranks, descending);
      EXPECT_EQ(by_rank, expected) << size << " " << descending;
      // These keys go by position, row_keys[i] for rows[i], while the ranks are looked up by row
      // number.
      std::vector<TableSortKey> row_keys;
      for (const RowIndex r : rows) row_keys.push_back(keys[r]);
      std::vector<RowIndex> by_keys = rows;
      sort_by_keys(by_keys, row_keys, descending);
      EXPECT_EQ(by_keys, expected) << size << " " << descending;
    }
  }
}

}  // namespace
}  // namespace velkano::data::models
