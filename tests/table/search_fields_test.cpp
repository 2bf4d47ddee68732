/*
 * Checks how table rows become searchable text: one joined blob per row for plain search, and
 * separate cell, client, phone and product fields for advanced search. Each table of cases gives a
 * row with the exact result expected from it.
 */
#include "app/data/table/search_fields.h"

#include <gtest/gtest.h>

namespace velkano::data::table {
namespace {

using data::TableRow;

TEST(SearchFields, BlobsJoinTheDisplayedCellsLowerCased) {
  struct Case {
    TableRow row;
    int displayed;
    QString blob;
  };
  const Case cases[] = {
      {{QStringLiteral("Ошибка загрузки"), QStringLiteral("Database Is Busy")},
       2,
       QStringLiteral("ошибка загрузки\u0001database is busy")},
      {{QStringLiteral("A1"), QStringLiteral("Ё"), std::vector<data::WarehouseItem>{}}, 2, QStringLiteral("a1\u0001ё")},
      {{QStringLiteral("A1"), std::vector<data::WarehouseItem>{}, QStringLiteral("X")},
       3,
       QStringLiteral("a1\u0001\u0001x")},
      {{QStringLiteral("A1")}, 3, QStringLiteral("a1")},  // a short row gives what it has
      {{}, 2, QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(search_blob(c.row, c.displayed), c.blob) << c.blob.toStdString();
}

// Columns are looked up once per header list and then applied to the row; a missing header or cell
// leaves its field empty. Phones keep only their digits, so "+7 (999) 123-45-67" gives
// "79991234567", and "Телефон" wins over "_hidden_phone" when both exist. Product names also turn
// "ё" into "е" and the hyphen into a blank, while blobs keep "ё".
TEST(SearchFields, FieldsComeFromTheirHeadersByCaseFoldedName) {
  struct Case {
    std::vector<QString> headers;
    TableRow row;
    data::AdvancedSearchFields fields;
  };
  const Case cases[] = {
      {{"Ячейка", "ID Клиента", "Телефон"},
       {QStringLiteral("КБТ-3"), QStringLiteral("AB12"), QStringLiteral("+7 (999) 123-45-67")},
       {"кбт-3", "ab12", "79991234567", ""}},
      // The goods on the way: no cell, the phone from the hidden column, the product name normalized.
      {{"ID клиента", "Описание", "_hidden_phone"},
       {QStringLiteral("77"), QStringLiteral("Ёлка-Шар 10см"), QStringLiteral("8 912 000 11 22")},
       {"", "77", "89120001122", "елка шар 10см"}},
      {{"Телефон", "_hidden_phone"}, {QStringLiteral("1"), QStringLiteral("2")}, {"", "", "1", ""}},
      {{"Ячейка", "Описание"}, {QStringLiteral("A")}, {"a", "", "", ""}},  // too short for "Описание"
      {{"Статус", "Детали"}, {QStringLiteral("Ошибка"), QStringLiteral("x")}, {"", "", "", ""}},
  };
  for (const Case& c : cases) {
    const AdvancedSearchColumns columns = advanced_search_columns(c.headers);
    EXPECT_EQ(advanced_search_fields(c.row, columns), c.fields) << c.headers.front().toStdString();
  }
  // Four headers, two of them starting with "_hidden_", leave two displayed.
  EXPECT_EQ(displayed_column_count({"Ячейка", "Телефон", "_hidden_items", "_hidden_advanced_search"}), 2);
}

}  // namespace
}  // namespace velkano::data::table
