// The warehouse filters of the table model, on hand-made rows and on rows of the real loader.
#include "tests/models/model_rows.h"

#include "app/data/loader/table_loader.h"
#include "app/data/models/warehouse_items.h"
#include "tests/support/fixture_db.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace velkano::data {
namespace {

using test_support::give;
using test_support::Good;
using test_support::shown_column;
using test_support::warehouse_headers;
using test_support::warehouse_row;

// Four clients placed around the limits of the filters. Goods at 10000 count as expensive and
// goods at 9999.99 do not. 1002 has nothing to select, 1003 has just a supplier return, and the
// bag of 1004 is both expensive and returned, so it must be counted once when both filters are on.
std::vector<TableRow> point() {
  return {warehouse_row("1", "1001", "", {{"Мыло", 300}, {"Телевизор", 45000}, {"Пульт", 10000}}),
          warehouse_row("2", "1002", "", {{"Кружка", 500}}),
          warehouse_row("3", "1003", "", {{"Чехол", 900, true}, {"Плёнка", 200}}),
          warehouse_row("4", "1004", "", {{"Ноутбук", 9999.99}, {"Сумка", 12000, true}})};
}

// The id, count and total as the view displays them, kept as text so that the grouping of digits
// and the currency sign are compared too.
struct Shown {
  QString id, count, total;
};

std::vector<Shown> shown(const HighSpeedTableModel& model) {
  std::vector<Shown> out;
  for (int r = 0; r < model.rowCount(); ++r) {
    out.push_back({model.data(model.index(r, 1)).toString(), model.data(model.index(r, 3)).toString(),
                   model.data(model.index(r, 4)).toString()});
  }
  return out;
}

// The size check is fatal because the loop indexes both lists by the same number. It leaves just
// this helper, so the calling test goes on after a mismatch.
void expect_shown(const HighSpeedTableModel& model, const std::vector<Shown>& expected, const char* what) {
  const auto actual = shown(model);
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].id, expected[i].id) << what << " row " << i;
    EXPECT_EQ(actual[i].count, expected[i].count) << what << " row " << i;
    EXPECT_EQ(actual[i].total, expected[i].total) << what << " row " << i;
  }
}

// Every cell of every shown row equals the payload's row.
void expect_payload_values(const HighSpeedTableModel& model, const std::vector<TableRow>& rows) {
  // A different row count ends the helper here, before rows that the model does not show are read.
  ASSERT_EQ(model.rowCount(), static_cast<int>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      EXPECT_TRUE(model.get_full_text(static_cast<int>(r), static_cast<int>(c)) == rows[r][c]) << r << "," << c;
    }
  }
}

// One setting of the two switches with the rows it must leave, in payload order.
struct FilterCase {
  bool supplier, expensive;
  std::vector<Shown> rows;
};

// With both switches on, goods that meet either condition are kept. For 1001 that is 45000 + 10000
// = 55 000 without the soap at 300, and 1004 stays at one item of 12 000.
const FilterCase kCases[] = {
    {false, true, {{"1001", "2", "55 000 ₽"}, {"1004", "1", "12 000 ₽"}}},
    {true, false, {{"1003", "1", "900 ₽"}, {"1004", "1", "12 000 ₽"}}},
    {true, true, {{"1001", "2", "55 000 ₽"}, {"1003", "1", "900 ₽"}, {"1004", "1", "12 000 ₽"}}},
};

TEST(WarehouseFilter, KeepsRowsWithSelectedGoodsAndRestoresThePayload) {
  for (const bool with_variants : {true, false}) {
    std::vector<TableRow> rows = point();
    // Without the loader's variants the model selects the goods itself, with the same result.
    if (!with_variants) {
      for (TableRow& row : rows) row[11] = QString();
    }
    HighSpeedTableModel model;
    give(model, rows, warehouse_headers());
    // The cases run on one model without switching off in between, so a selection has to start
    // from the payload's goods: the second case must bring back 1003, which the first one dropped.
    for (const FilterCase& c : kCases) {
      model.apply_warehouse_item_filter(c.supplier, c.expensive);
      // Bit 0 stands for supplier returns and bit 1 for expensive goods, so both together give 3.
      EXPECT_EQ(model.warehouse_filter_mask(), (c.supplier ? 1 : 0) | (c.expensive ? 2 : 0));
      expect_shown(model, c.rows, with_variants ? "variants" : "selected");
      // The items and search pairs are the selected ones too.
      const auto& items = std::get<std::vector<WarehouseItem>>(model.get_full_text(0, 7));
      const auto& pairs = std::get<std::vector<ItemSearchPair>>(model.get_full_text(0, 10));
      // The displayed count is tied to the item list behind it, and the search pairs must be those
      // made from the same list, or the product search would find goods that the filter hid.
      EXPECT_EQ(QString::number(items.size()), c.rows[0].count);
      EXPECT_EQ(pairs, item_search_pairs(items));
    }
    // Switching off has to undo the replaced count, total, items and pairs, not merely bring the
    // hidden rows back.
    model.apply_warehouse_item_filter(false, false);
    expect_payload_values(model, rows);
  }
}

TEST(WarehouseFilter, ReplacedValuesAreSearchedAndSorted) {
  HighSpeedTableModel model;
  give(model, point(), warehouse_headers());
  model.apply_warehouse_item_filter(true, true);
  model.apply_search_filter(QStringLiteral("55 000"));
  EXPECT_EQ(shown_column(model, 1), QStringList{"1001"});
  model.apply_search_filter(QStringLiteral("55 300"));  // the payload's total
  EXPECT_EQ(model.rowCount(), 0);
  model.apply_search_filter(QString());
  // The order is by amount. Sorted as text, "900 ₽" would come last instead of first.
  model.sort(4, Qt::AscendingOrder);
  EXPECT_EQ(shown_column(model, 4), (QStringList{"900 ₽", "12 000 ₽", "55 000 ₽"}));
  // The product search sees the selected goods only.
  EXPECT_EQ(model.apply_advanced_search("", "", "", "мыло").rows, 0);
  EXPECT_EQ(model.apply_advanced_search("", "", "", "пульт").items, 1);
  // Switched off, the same search is applied anew to every row.
  model.apply_warehouse_item_filter();
  EXPECT_EQ(model.apply_advanced_search("", "", "", "пульт").rows, 1);
  EXPECT_EQ(model.apply_advanced_search("", "", "", "мыло").rows, 1);
  // The total is the payload's again, 45000 + 10000 + 300.
  EXPECT_EQ(shown_column(model, 4), (QStringList{"55 300 ₽"}));
}

// Without an items column there is nothing to select by, so the filter must leave the rows alone
// and the general search must go on working under it.
TEST(WarehouseFilter, TablesWithoutItemsKeepEveryRow) {
  HighSpeedTableModel model;
  give(model, {{QStringLiteral("1"), QStringLiteral("Мыло")}, {QStringLiteral("2"), QStringLiteral("Крем")}},
       {"ШК", "Описание"});
  model.apply_warehouse_item_filter(false, true);
  EXPECT_EQ(model.rowCount(), 2);
  model.apply_search_filter(QStringLiteral("крем"));
  EXPECT_EQ(model.rowCount(), 1);
}

// The count and total cells hold 9 on purpose: a displayed 9 would mean that the values were not
// recomputed from the parsed items.
TEST(WarehouseFilter, ItemsGivenAsJsonTextAreSelectedAndOddCellsDropTheRow) {
  const std::vector<QString> headers = {"Ячейка",         "ID Клиента",  "Телефон",
                                        "Кол-во товаров", "Общая сумма", "_hidden_items"};
  const auto row = [](const char* id, TableCell items) {
    return TableRow{QStringLiteral("1"), QString::fromUtf8(id),   QString(),
                    QStringLiteral("9"), QStringLiteral("9 ₽"), std::move(items)};
  };
  // In the first row the phone's price_value cannot be read, so its price text gives 15000. The
  // case is a return at "500", the cable at 1000.5 meets neither condition, and the bare 5 is not
  // an item and is skipped. That leaves two items and 15 500 ₽. The other rows hold cut-off JSON,
  // an object in place of an array, a plain number and a list of another type, and each of them is
  // dropped.
  const std::vector<TableRow> rows = {
      row("json", QString::fromUtf8(R"([{"name": "Телефон", "price": "15 000 ₽", "price_value": "x"},
                                         {"name": "Чехол", "price_value": "500", "is_supplier_return": true},
                                         {"name": "Кабель", "price": "1 000,5 ₽"}, 5])")),
      row("broken", QStringLiteral("[{\"name\": ")),
      row("object", QStringLiteral("{\"name\": \"Телефон\", \"price_value\": 20000}")),
      row("number", QStringLiteral("20000")),
      row("none", std::vector<ItemSearchPair>{}),
  };
  HighSpeedTableModel model;
  give(model, rows, headers);
  model.apply_warehouse_item_filter(true, true);
  expect_shown(model, {{"json", "2", "15 500 ₽"}}, "json items");
  model.apply_warehouse_item_filter(false, true);
  expect_shown(model, {{"json", "1", "15 000 ₽"}}, "json items");
  const auto& items = std::get<std::vector<WarehouseItem>>(model.get_full_text(0, 5));
  EXPECT_EQ(items[0].name, QStringLiteral("Телефон"));
  // The product search reads the same items.
  model.apply_warehouse_item_filter();
  EXPECT_EQ(model.apply_advanced_search("", "", "", "кабель").rows, 1);
}

TEST(WarehouseFilter, ItemPricesFallBackToTheirText) {
  struct Case {
    double price_value;
    const char* price;
    double expected;
  };
  const double unreadable = std::nan("");
  const Case cases[] = {
      {12000, "1 ₽", 12000},
      {0, "15 000 ₽", 0},
      {unreadable, "12\u00A0346 ₽", 12346},
      {unreadable, "1 234,5 ₽", 1234.5},
      {unreadable, "бесплатно", 0},
      {unreadable, "", 0},
  };
  for (const Case& c : cases) {
    WarehouseItem item;
    item.price_value = c.price_value;
    item.price = QString::fromUtf8(c.price);
    EXPECT_DOUBLE_EQ(models::item_price_value(item), c.expected) << c.price;
  }
}

// The loader's filter variants and the model's own selection agree on real loader rows.
TEST(WarehouseFilter, LoaderRowsFilterAlikeWithAndWithoutVariants) {
  QTemporaryDir dir;
  const QString path = QDir(dir.path()).filePath(QStringLiteral("wb_dudov_db.sqlite"));
  test_support::FixtureDb fixture(path);
  fixture.populate({.goods_in_point = 400, .clients = 120}, 7);
  const LoadedTable table = load_table_data(QString::fromUtf8(ACTION_WAREHOUSE_BUYERS), path, fixture.now());
  ASSERT_GT(table.rows.size(), 50u);
  // Only column 11 is emptied in the copy, so a difference between the two models comes from how
  // the goods were selected.
  std::vector<TableRow> stripped = table.rows;
  for (TableRow& row : stripped) row[11] = QString();

  HighSpeedTableModel with_variants;
  HighSpeedTableModel selecting;
  with_variants.update_payload(table.rows, table.headers);
  selecting.update_payload(stripped, table.headers);
  for (const auto& [supplier, expensive] : {std::pair{true, false}, {false, true}, {true, true}}) {
    with_variants.apply_warehouse_item_filter(supplier, expensive);
    selecting.apply_warehouse_item_filter(supplier, expensive);
    ASSERT_EQ(with_variants.rowCount(), selecting.rowCount());
    // Some rows must stay and some must go. Otherwise two models that both showed nothing, or both
    // ignored the filter, would agree as well.
    EXPECT_GT(with_variants.rowCount(), 0);
    EXPECT_LT(with_variants.rowCount(), static_cast<int>(table.rows.size()));
    for (int r = 0; r < with_variants.rowCount(); ++r) {
      // Columns 3, 4, 7 and 10 are the count, total, items and search pairs that the filter
      // replaces, and 0 and 1 show that the same row is compared. Column 11 differs by
      // construction and is left out.
      for (const int c : {0, 1, 3, 4, 7, 10}) {
        EXPECT_TRUE(with_variants.get_full_text(r, c) == selecting.get_full_text(r, c)) << r << "," << c;
      }
    }
  }
}

}  // namespace
}  // namespace velkano::data
