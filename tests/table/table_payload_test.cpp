#include "app/config/config.h"
#include "app/data/table/payload_codec.h"
#include "app/data/table/table_payload.h"
#include "tests/support/heap_usage.h"

#include <gtest/gtest.h>

#include <variant>

namespace velkano::data::table {
namespace {

using data::LoadedTable;
using data::TableCell;
using data::TableRow;

TableCell text(const char* s) { return TableCell(QString::fromUtf8(s)); }

// Warehouse rows reduced to what the payload steps read: the displayed cells and one hidden list.
LoadedTable warehouse(std::initializer_list<std::pair<const char*, const char*>> cell_and_total) {
  LoadedTable t;
  t.headers = {"Ячейка",      "ID Клиента", "Телефон",        "Кол-во товаров",
               "Общая сумма", "В пути",     "Выкупленные ШК", "_hidden_items"};
  for (const auto& [cell, total] : cell_and_total) {
    t.rows.push_back({text(cell), text("1001"), text("+7 (999) 123-45-67"), text("1"), text(total), text("0"),
                      text("0"), TableCell(std::vector<data::WarehouseItem>{{}})});
  }
  return t;
}

// The search fields the builder appended to a row.
const AdvancedSearchFields& fields_of(const TableRow& row) {
  const auto* fields = data::cell_record<AdvancedSearchFields>(row.back());
  if (!fields) throw std::bad_variant_access();
  return *fields;
}

std::vector<QString> cells_of(const TablePayload& p, std::size_t column = 0) {
  std::vector<QString> out;
  for (const TableRow& row : p.rows) out.push_back(data::cell_text(row.at(column)));
  return out;
}

TEST(BuildTablePayload, SortsStablyByADisplayedColumnOnly) {
  // Loader order a..e; b and d have equal totals.
  const auto loaded =
      warehouse({{"a", "10 000 ₽"}, {"b", "9 000 ₽"}, {"c", ""}, {"d", "9 000 ₽"}, {"e", "12 346 ₽"}});
  struct Case {
    int column;
    bool descending;
    std::vector<QString> cells;
  };
  const Case cases[] = {
      {4, false, {"b", "d", "a", "e", "c"}},  // numbers ascending, the empty text after them
      {4, true, {"c", "e", "a", "b", "d"}},   // equal totals keep the loader order
      {-1, false, {"a", "b", "c", "d", "e"}}, {-1, true, {"a", "b", "c", "d", "e"}},
      {7, false, {"a", "b", "c", "d", "e"}},  // a hidden column
      {8, true, {"a", "b", "c", "d", "e"}},   // beyond the row
  };
  for (const Case& c : cases) {
    const TablePayload payload = build_table_payload(loaded, c.column, c.descending);
    EXPECT_EQ(cells_of(payload), c.cells) << c.column << (c.descending ? " desc" : " asc");
    // Blobs follow their rows.
    for (std::size_t i = 0; i < payload.rows.size(); ++i) {
      EXPECT_TRUE(payload.search_blobs[i].startsWith(data::cell_text(payload.rows[i][0]) + QChar(u'\u0001')));
    }
  }
}

TEST(BuildTablePayload, BlobsAndSearchFieldsOfEachSection) {
  // Warehouse: phone digits from "Телефон", no product name (its goods are searched otherwise).
  TablePayload w = build_table_payload(warehouse({{"КБТ-17", "1 500 ₽"}}), -1, false);
  EXPECT_EQ(w.headers.back(), QStringLiteral("_hidden_advanced_search"));
  EXPECT_EQ(w.headers.size(), 9u);
  ASSERT_EQ(w.rows[0].size(), 9u);
  EXPECT_EQ(fields_of(w.rows[0]), (AdvancedSearchFields{"кбт-17", "1001", "79991234567", ""}));
  EXPECT_EQ(w.search_blobs[0],
            QString::fromUtf8("кбт-17\u00011001\u0001+7 (999) 123-45-67\u00011\u00011 500 ₽\u00010\u00010"));

  // Goods on the way: "ID клиента" in lower case, phone from the hidden column, no cell.
  LoadedTable way;
  way.headers = {"ШК", "ID клиента", "Описание", "Цена", "_hidden_phone", "_hidden_product"};
  way.rows.push_back({text("2000123"), text("  AB-5001 "), text("Ёлка-Шар 10см"), text("1 500 ₽"),
                      text("8 (900) 111-22-33"), TableCell(data::ProductMeta{})});
  const TablePayload p = build_table_payload(way, -1, false);
  EXPECT_EQ(fields_of(p.rows[0]), (AdvancedSearchFields{"", "  ab-5001 ", "89001112233", "елка шар 10см"}));
  EXPECT_EQ(p.search_blobs[0], QString::fromUtf8("2000123\u0001  ab-5001 \u0001ёлка-шар 10см\u00011 500 ₽"));

  EXPECT_EQ(p.kind, TableKind::Rows);

  // A status payload: two displayed texts, four empty fields, its kind and passing state kept.
  LoadedTable status;
  status.headers = {"Статус", "Детали"};
  status.rows.push_back({text("Ошибка загрузки"), text("database is busy: WB write in progress")});
  status.kind = TableKind::LoadFailure;
  status.transient = true;
  const TablePayload s = build_table_payload(status, 0, true);
  EXPECT_EQ(s.headers, (std::vector<QString>{"Статус", "Детали", "_hidden_advanced_search"}));
  EXPECT_EQ(s.search_blobs,
            (std::vector<QString>{QString::fromUtf8("ошибка загрузки\u0001database is busy: wb write in progress")}));
  EXPECT_EQ(fields_of(s.rows[0]), AdvancedSearchFields{});
  EXPECT_EQ(s.kind, TableKind::LoadFailure);
  EXPECT_TRUE(s.transient);
}

TEST(BuildTablePayload, ShortRowsGiveEmptyFields) {
  LoadedTable t;
  t.headers = {"Ячейка", "ID Клиента", "Телефон"};
  t.rows.push_back({text("5")});
  const TablePayload p = build_table_payload(t, 2, false);
  EXPECT_EQ(fields_of(p.rows[0]), (AdvancedSearchFields{"5", "", "", ""}));
  EXPECT_EQ(p.search_blobs[0], QStringLiteral("5"));
}

TEST(PayloadCodec, RefusesDamagedBytes) {
  TablePayload p = build_table_payload(warehouse({{"1", "5 ₽"}, {"2", "7 ₽"}}), -1, false);
  const QByteArray bytes = encode_table_payload(p);
  EXPECT_EQ(decode_table_payload(bytes), p);
  // Every cut, a wrong tag, a foreign form and bytes after the end are refused, never read past.
  for (qsizetype n = 0; n < bytes.size(); ++n) {
    EXPECT_THROW(decode_table_payload(QByteArrayView(bytes.constData(), n)), PayloadFormatError) << n;
  }
  QByteArray other_magic = bytes;
  other_magic[3] = '9';
  EXPECT_THROW(decode_table_payload(other_magic), PayloadFormatError);
  EXPECT_THROW(decode_table_payload(bytes + QByteArray(1, '\0')), PayloadFormatError);
  QByteArray unknown_kind = bytes;
  unknown_kind[4] = static_cast<char>(static_cast<unsigned char>(TableKind::LoadFailure) + 1);
  EXPECT_THROW(decode_table_payload(unknown_kind), PayloadFormatError);
  QByteArray huge_count = bytes.left(6);  // magic, kind and flag, then a row count far beyond the data
  huge_count += QByteArray("\x00\xff\xff\xff\xff\x0f", 6);
  EXPECT_THROW(decode_table_payload(huge_count), PayloadFormatError);
}

// A variable-length count as the codec writes it.
QByteArray count_bytes(std::size_t n) {
  QByteArray out;
  do {
    out += static_cast<char>((n & 0x7F) | (n > 0x7F ? 0x80 : 0));
    n >>= 7;
  } while (n);
  return out;
}

template <typename T>
char tag_of() {
  return static_cast<char>(TableCell(std::in_place_type<T>).index());
}

// A count that the bytes left seem to allow, one byte per element, followed by bytes that no
// element can begin with: the decoder fails at the first element, having reserved at most a
// modest part of what the count asked for (each list's count is checked at the smallest encoded
// size of one of its elements, and beyond that a list grows only as its elements are read).
TEST(PayloadCodec, DamagedCountsFailBeforeTheyAllocate) {
  const QByteArray empty = encode_table_payload(TablePayload{});
  const QByteArray head = empty.left(empty.size() - 3);  // magic and flag; headers, rows, blobs follow
  const QByteArray filler(4 * 1024 * 1024, '\xff');
  const QByteArray count = count_bytes(static_cast<std::size_t>(filler.size()) / 2);
  const QByteArray one_row_one_cell = QByteArray(1, '\0') + count_bytes(1) + count_bytes(1);
  const struct {
    const char* name;
    QByteArray before_count;
  } cases[] = {
      {"headers", {}},
      {"rows", QByteArray(1, '\0')},
      {"cells of a row", QByteArray(1, '\0') + count_bytes(1)},
      {"warehouse items", one_row_one_cell + tag_of<std::vector<data::WarehouseItem>>()},
      {"goods on the way", one_row_one_cell + tag_of<std::vector<data::OnWayItem>>()},
      {"bought goods", one_row_one_cell + tag_of<std::vector<data::BoughtItem>>()},
      {"search pairs", one_row_one_cell + tag_of<std::vector<data::ItemSearchPair>>()},
      {"filter variants", one_row_one_cell + tag_of<data::Boxed<data::FilterVariants>>()},
      {"search blobs", QByteArray(2, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray bytes = head + c.before_count + count + filler;
    const auto peak =
        test_support::peak_heap_growth([&] { EXPECT_THROW(decode_table_payload(bytes), PayloadFormatError); });
    if (peak) {
      EXPECT_LT(*peak, static_cast<std::size_t>(bytes.size())) << "bytes held at once while decoding";
    }
  }
}

TEST(PayloadCodec, KindAndPassingStateComeBack) {
  struct Case {
    TableKind kind;
    bool transient;
  };
  for (const Case c : {Case{TableKind::Rows, false}, Case{TableKind::Status, false},
                       Case{TableKind::LoadFailure, false}, Case{TableKind::LoadFailure, true}}) {
    LoadedTable loaded;
    loaded.headers = {"Статус", "Детали"};
    loaded.rows.push_back({text("Ошибка"), text("Не удалось получить список ячеек")});
    loaded.kind = c.kind;
    loaded.transient = c.transient;
    const TablePayload p = build_table_payload(loaded, -1, false);
    const TablePayload back = decode_table_payload(encode_table_payload(p));
    EXPECT_EQ(back.kind, c.kind) << static_cast<int>(c.kind);
    EXPECT_EQ(back.transient, c.transient) << static_cast<int>(c.kind);
    EXPECT_EQ(back, p);
  }
}

TEST(PayloadCodec, TextsSharedBySenderComeBackSharedAndEqualOnesStayEqual) {
  // One stored text in many cells (as the loader shares a repeated product name), one text of the
  // same units stored apart, and one stored once: all come back equal to what was sent; the
  // shared one comes back shared, so the interface keeps it once as the worker did.
  const QString shared = QStringLiteral("Ёлочный шар 10 см");
  const QString apart(shared.constData(), shared.size());
  TablePayload p;
  p.headers = {QStringLiteral("Товар"), QStringLiteral("Ещё")};
  for (int i = 0; i < 3; ++i) p.rows.push_back({TableCell(shared), TableCell(apart)});
  p.rows.push_back({TableCell(QString::number(7)), TableCell(QString())});
  p.search_blobs = {shared, shared, shared, QString()};

  const QByteArray bytes = encode_table_payload(p);
  const TablePayload back = decode_table_payload(bytes);
  ASSERT_EQ(back, p);
  const auto& first = std::get<QString>(back.rows[0][0]);
  for (int i = 1; i < 3; ++i) EXPECT_TRUE(first.isSharedWith(std::get<QString>(back.rows[i][0]))) << i;
  EXPECT_TRUE(std::get<QString>(back.rows[0][1]).isSharedWith(std::get<QString>(back.rows[2][1])));
  EXPECT_FALSE(first.isSharedWith(std::get<QString>(back.rows[0][1])));

  // References to earlier texts are checked like every other count: no cut reads past the end.
  for (qsizetype n = 0; n < bytes.size(); ++n) {
    EXPECT_THROW(decode_table_payload(QByteArrayView(bytes.constData(), n)), PayloadFormatError) << n;
  }
}

}  // namespace
}  // namespace velkano::data::table
