#include "app/data/models/row_order.h"
#include "app/data/table/text_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace velkano::data::table {
namespace {

struct KeyCase {
  const char* cell;
  bool is_text;
  double number;
  const char* text;
};

TEST(TableSortKey, ReadsNumbersAndTexts) {
  const KeyCase cases[] = {
      {"12 346 ₽", false, 12346, ""},
      {"9\u00A0000 ₽", false, 9000, ""},
      {"-1 500 ₽", false, -1500, ""},
      {"0 ₽", false, 0, ""},
      {"1,5", false, 15, ""},
      {"  42  ", false, 42, ""},
      {"3.25", false, 3.25, ""},
      {"+7", false, 7, ""},
      {"-2.5e2", false, -250, ""},
      {".5", false, 0.5, ""},
      {"+7 999 123-45-67", true, 0, "+7 999 123-45-67"},
      {"A1", true, 0, "a1"},
      {"  Ячейка Б  ", true, 0, "ячейка б"},
      {"", true, 0, ""},
      {"₽", true, 0, "₽"},
      {"1e", true, 0, "1e"},
      {"inf", true, 0, "inf"},
      {"nan", true, 0, "nan"},
      {"0x10", true, 0, "0x10"},
      {"1.2.3", true, 0, "1.2.3"},
      {"١٢", true, 0, "١٢"},  // digits of another script are text, not numbers
  };
  for (const KeyCase& c : cases) {
    const TableSortKey key = table_sort_key(QString::fromUtf8(c.cell));
    EXPECT_EQ(key.is_text, c.is_text) << c.cell;
    if (c.is_text) {
      EXPECT_EQ(key.text, QString::fromUtf8(c.text)) << c.cell;
    } else {
      EXPECT_DOUBLE_EQ(key.number, c.number) << c.cell;
    }
  }
}

TEST(TableSortKey, HugeExponentsStayNumbers) {
  EXPECT_FALSE(table_sort_key(u"1e999").is_text);
  EXPECT_LT(table_sort_key(u"5"), table_sort_key(u"1e999"));
  EXPECT_LT(table_sort_key(u"-1e999"), table_sort_key(u"-5"));
  EXPECT_FALSE(table_sort_key(u"1e-999").is_text);
  EXPECT_EQ(table_sort_key(u"1e-999").number, 0.0);
}

// Rows tagged by their original position, so stability is visible.
struct Row {
  QString cell;
  int position;
};

std::vector<int> sorted_positions(std::vector<Row> rows, bool descending) {
  std::vector<std::pair<TableSortKey, Row>> keyed;
  for (Row& r : rows) keyed.emplace_back(table_sort_key(r.cell), r);
  std::stable_sort(keyed.begin(), keyed.end(), [descending](const auto& a, const auto& b) {
    return descending ? b.first < a.first : a.first < b.first;
  });
  std::vector<int> out;
  for (const auto& k : keyed) out.push_back(k.second.position);
  return out;
}

TEST(TableSortKey, SortsStablyInBothDirections) {
  const std::vector<Row> rows = {
      {QStringLiteral("10 000 ₽"), 0}, {QStringLiteral("A1"), 1},  {QStringLiteral("9 000 ₽"), 2},
      {QStringLiteral(""), 3},           {QStringLiteral("1,5"), 4}, {QStringLiteral("+7 999 123-45-67"), 5},
      {QStringLiteral("9 000 ₽"), 6},  {QStringLiteral("a1"), 7},  {QStringLiteral("b"), 8},
      {QStringLiteral(""), 9},
  };
  // Numbers by value (1,5 is 15), then texts by code point with the empty text first; equal
  // keys keep their order in both directions.
  EXPECT_EQ(sorted_positions(rows, false), (std::vector<int>{4, 2, 6, 0, 3, 9, 5, 1, 7, 8}));
  EXPECT_EQ(sorted_positions(rows, true), (std::vector<int>{8, 1, 7, 5, 3, 9, 0, 2, 6, 4}));
}

TEST(TableSortKey, OrdersTextsByCodePoint) {
  // U+FF21 (fullwidth A) is below U+1F600 as a code point, above it as UTF-16 units.
  const QString fullwidth = QString(QChar(0xFF21));
  const QString emoji = QString::fromUcs4(U"\U0001F600");
  EXPECT_LT(table_sort_key(fullwidth), table_sort_key(emoji));
  EXPECT_FALSE(table_sort_key(emoji) < table_sort_key(fullwidth));
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's public interface; g++ ships the library but not this header.
extern "C" void __asan_poison_memory_region(const volatile void* addr, std::size_t size);
extern "C" void __asan_unpoison_memory_region(const volatile void* addr, std::size_t size);
#endif

// Makes the storage of a text unreadable beyond its first units while the object lives: under
// AddressSanitizer any read there is reported (elsewhere this does nothing).
class UnreadableTail final {
 public:
  UnreadableTail(const QString& text, qsizetype readable)
      : begin_(text.constData() + readable), units_(text.size() - readable) {
#if defined(__SANITIZE_ADDRESS__)
    __asan_poison_memory_region(begin_, static_cast<std::size_t>(units_) * sizeof(QChar));
#endif
  }
  ~UnreadableTail() {
#if defined(__SANITIZE_ADDRESS__)
    __asan_unpoison_memory_region(begin_, static_cast<std::size_t>(units_) * sizeof(QChar));
#endif
  }
  UnreadableTail(const UnreadableTail&) = delete;
  UnreadableTail& operator=(const UnreadableTail&) = delete;

 private:
  const QChar* begin_;
  qsizetype units_;
};

// A damaged megabyte text that one load shares across many rows, among ordinary cells: the rows
// that share it share one key, and sorting never walks that key's text (it is unreadable beyond
// its first units while the column is ranked); the order is the one of keys made cell by cell.
TEST(TableSortKeys, CellsSharingALongTextAreRankedWithoutWalkingIt) {
  const QString damaged = QStringLiteral("ОШИБКА ") + QString(1 << 20, QChar(u'Ж'));
  std::vector<QString> cells;
  for (int i = 0; i < 100; ++i) {
    cells.push_back(damaged);
    cells.push_back(i % 2 ? QStringLiteral("Выдано клиенту") : QStringLiteral("%1 ₽").arg(i));
  }
  cells.push_back(QString(100, QChar(u'я')));  // long, but a text of its own

  TableSortKeys key_of;
  std::vector<TableSortKey> keys;
  for (const QString& cell : cells) keys.push_back(key_of(cell));
  for (std::size_t i = 2; i < cells.size() - 1; i += 2) {
    ASSERT_EQ(keys[i].text.constData(), keys[0].text.constData()) << "row " << i << " made a key of its own";
  }
  models::ColumnRanks ranks;
  std::vector<models::RowIndex> rows(cells.size());
  std::iota(rows.begin(), rows.end(), models::RowIndex{0});
  std::vector<models::RowIndex> descending = rows;
  {
    const UnreadableTail tail(keys[0].text, 8);
    ranks = models::rank_keys(keys);
    models::sort_by_keys(descending, keys, true);
  }

  // The reference: keys made cell by cell, the damaged text standing in by a short text that
  // orders the same against every other cell (they all differ from it in the first letter).
  std::vector<TableSortKey> plain;
  for (const QString& cell : cells) {
    plain.push_back(table_sort_key(cell.isSharedWith(damaged) ? QStringLiteral("ОШИБКА ЖЖЖЖ") : cell));
  }
  const models::ColumnRanks expected = models::rank_keys(plain);
  EXPECT_EQ(ranks.rank, expected.rank);
  EXPECT_EQ(ranks.distinct, expected.distinct);
  std::vector<models::RowIndex> expected_descending = rows;
  models::sort_by_keys(expected_descending, plain, true);
  EXPECT_EQ(descending, expected_descending);
}

TEST(NormalizePhoneDigits, KeepsDigitsOfEveryScriptAsAscii) {
  const std::pair<const char*, const char*> cases[] = {
      {"+7 (999) 123-45-67", "79991234567"},
      {"", ""},
      {"нет телефона", ""},
      {"٧٩٩", "799"},                  // Arabic-Indic digits
      {"１２３", "123"},               // fullwidth digits
      {"x²³", "23"},                   // superscript digits
      {"\U0001D7D5\U0001D7CE", "70"},  // mathematical bold digits, beyond the basic plane
      {"8-800", "8800"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(normalize_phone_digits(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
  }
}

}  // namespace
}  // namespace velkano::data::table
