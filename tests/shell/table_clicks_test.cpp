/*
 * Checks how a click on a table cell is routed. The headers of a section are first turned into
 * column roles, then the clicked column and a function that reads the row's cells give one route:
 * a toast, a client code request, a detail card, a product page, or nothing. One table of cases
 * covers the kind of route, a second test the values the cards carry, and a third the roles
 * themselves with the columns that count as interactive.
 */
#include "app/shell/table_clicks.h"

#include <gtest/gtest.h>

#include <optional>

namespace velkano::shell {
namespace {

using data::TableCell;

std::vector<QString> texts(std::initializer_list<const char*> list) {
  std::vector<QString> out;
  for (const char* s : list) out.push_back(QString::fromUtf8(s));
  return out;
}

// The order matters, as the expected columns below are positions in this list: 1 is the client id,
// 5 and 6 the goods on the way and bought. The lists behind those counts sit in the hidden columns
// 7, 8 and 9.
const std::vector<QString> kWarehouseHeaders = texts(
    {"Ячейка", "ID Клиента", "Телефон", "Кол-во товаров", "Общая сумма", "В пути", "Выкупленные ШК", "_hidden_items",
     "_hidden_on_way", "_hidden_bought", "_hidden_search_items", "_hidden_filter_variants", "_hidden_advanced_search"});
// This section has a phone column, hidden at 5, and the product record at 6.
const std::vector<QString> kOnWayHeaders = texts({"ID Клиента", "Описание", "Цена", "Тип оплаты", "Артикул",
                                                  "_hidden_phone", "_hidden_product", "_hidden_advanced_search"});
// There is no phone column here, so the phone can come only from the product record at 7.
const std::vector<QString> kIssuedHeaders = texts({"Дата выдачи", "Описание", "Цена", "Ячейка", "ШК", "Статус",
                                                   "ID Клиента", "_hidden_product", "_hidden_advanced_search"});

const data::WarehouseItem kShoes{QStringLiteral("Кроссовки"),
                                 QStringLiteral("1234567890"),
                                 QStringLiteral("4 990 ₽"),
                                 4990,
                                 QStringLiteral("111"),
                                 false,
                                 false};
const data::OnWayItem kCoat{QStringLiteral("Пальто"), QStringLiteral("12 000 ₽"), QStringLiteral("222")};
const data::BoughtItem kBag{QStringLiteral("Сумка"),
                            QStringLiteral("987"),
                            QStringLiteral("1 500 ₽"),
                            1500,
                            QStringLiteral("01.02.2026 10:00"),
                            QStringLiteral("Получен клиентом"),
                            QStringLiteral("333")};

// Builds the first ten of the thirteen warehouse cells; a reader asked for a later column has to
// supply an empty one. The visible counts at 5 and 6 always agree with the lists behind them.
std::vector<TableCell> warehouse_row(const char* client_id, std::vector<data::OnWayItem> on_way,
                                     std::vector<data::BoughtItem> bought) {
  // The elements of a braced list are evaluated from left to right, so both size() calls read the
  // vectors before the moves further down empty them. Moving the lists ahead of the counts would
  // break that.
  return {QStringLiteral("12"),
          QString::fromUtf8(client_id),
          QStringLiteral("+79991234567"),
          QStringLiteral("1"),
          QStringLiteral("4 990 ₽"),
          QString::number(on_way.size()),
          QString::number(bought.size()),
          std::vector<data::WarehouseItem>{kShoes},
          std::move(on_way),
          std::move(bought)};
}

// Only the phone varies, because it is the one field the routing cases compare.
data::ProductMeta product(const char* phone) {
  data::ProductMeta meta;
  meta.name = QStringLiteral("Пальто");
  meta.vendor_code = QStringLiteral("222");
  meta.client_id = QStringLiteral("555");
  meta.phone = QString::fromUtf8(phone);
  return meta;
}

// The expectations are tried in the order declared and the first one set is checked. A case that
// sets none expects the click to do nothing.
struct Case {
  const char* name;
  const char* section;
  const std::vector<QString>* headers;
  std::vector<TableCell> row;
  int column;
  // What is expected: one of these.
  std::optional<const char*> toast = std::nullopt;
  std::optional<ClientCodeRequest> client_code = std::nullopt;
  // 0 is the client card, 1 the goods on the way, 2 the bought goods and 3 the product card.
  // Reordering the alternatives of DetailRequest changes these numbers.
  std::optional<int> detail = std::nullopt;  // index of the DetailRequest alternative
  std::optional<const char*> product_page = std::nullopt;
};

TEST(TableClicks, EachClickGoesToItsFollowUp) {
  const auto code = [](const char* id, const char* phone) {
    return ClientCodeRequest{QString::fromUtf8(id), QString::fromUtf8(phone)};
  };
  // Ids are trimmed before use: " 48214335 " gives the code for 48214335, while " 0 ", "NULL",
  // "None", "НЕТ ДАННЫХ" and an empty cell count as no id and give a toast. An empty list gives
  // its own toast, but text where a list or product record belongs reports that the data cannot be
  // opened. For goods on the way the phone column wins over the record: +79990001122 is expected,
  // not +70000000000. With no phone to be found the request still goes out, with "Нет данных" in
  // its place.
  const Case cases[] = {
      // The warehouse section: fixed columns.
      {"cell", "ACTION_WAREHOUSE_BUYERS", &kWarehouseHeaders, warehouse_row("48214335", {}, {}), 0, {}, {}, 0},
      {"client id",
       "ACTION_WAREHOUSE_BUYERS",
       &kWarehouseHeaders,
       warehouse_row(" 48214335 ", {}, {}),
       1,
       {},
       code("48214335", "+79991234567")},
      {"on the way, none", "ACTION_WAREHOUSE_BUYERS", &kWarehouseHeaders, warehouse_row("1", {}, {}), 5,
       "Нет товаров в пути"},
      {"on the way", "ACTION_WAREHOUSE_BUYERS", &kWarehouseHeaders, warehouse_row("1", {kCoat}, {}), 5, {}, {}, 1},
      {"bought, none", "ACTION_WAREHOUSE_BUYERS", &kWarehouseHeaders, warehouse_row("1", {}, {}), 6,
       "Нет выкупленных товаров"},
      {"bought", "ACTION_WAREHOUSE_BUYERS", &kWarehouseHeaders, warehouse_row("1", {}, {kBag}), 6, {}, {}, 2},
      {"count", "ACTION_WAREHOUSE_BUYERS", &kWarehouseHeaders, warehouse_row("1", {}, {}), 3},
      {"items unreadable",
       "ACTION_WAREHOUSE_BUYERS",
       &kWarehouseHeaders,
       {QStringLiteral("12"), QStringLiteral("1"), QString(), QString(), QString(), QString(), QString(),
        QStringLiteral("[{broken")},
       0,
       "Не удалось открыть данные"},
      // Client ids that are no id.
      {"id 0", "ACTION_WAREHOUSE_BUYERS", &kWarehouseHeaders, warehouse_row(" 0 ", {}, {}), 1, "ID клиента не найден"},
      {"id NULL", "ACTION_WAREHOUSE_BUYERS", &kWarehouseHeaders, warehouse_row("NULL", {}, {}), 1,
       "ID клиента не найден"},
      {"id None", "goods_on_way", &kOnWayHeaders, {QStringLiteral("None")}, 0, "ID клиента не найден"},
      {"id НЕТ ДАННЫХ",
       "goods_not_in_pickpoint",
       &kIssuedHeaders,
       {QString(), QString(), QString(), QString(), QString(), QString(), QStringLiteral("НЕТ ДАННЫХ")},
       6,
       "ID клиента не найден"},
      {"id empty", "goods_on_way", &kOnWayHeaders, {QString()}, 0, "ID клиента не найден"},
      // Goods on the way: the phone from the hidden phone column.
      {"on way client",
       "goods_on_way",
       &kOnWayHeaders,
       {QStringLiteral("555"), QStringLiteral("Пальто"), QString(), QString(), QStringLiteral("222"),
        QStringLiteral("+79990001122"), product("+70000000000")},
       0,
       {},
       code("555", "+79990001122")},
      {"on way client, no phone",
       "goods_on_way",
       &kOnWayHeaders,
       {QStringLiteral("555"), QString(), QString(), QString(), QString(), QStringLiteral("  "), product("")},
       0,
       {},
       code("555", "Нет данных")},
      {"on way description",
       "goods_on_way",
       &kOnWayHeaders,
       {QStringLiteral("555"), QStringLiteral("Пальто"), QString(), QString(), QStringLiteral("222"), QString(),
        product("")},
       1,
       {},
       {},
       3},
      {"article",
       "goods_on_way",
       &kOnWayHeaders,
       {QStringLiteral("555"), QString(), QString(), QString(), QStringLiteral(" 222 ")},
       4,
       {},
       {},
       {},
       "222"},
      {"blank article",
       "goods_on_way",
       &kOnWayHeaders,
       {QStringLiteral("555"), QString(), QString(), QString(), QStringLiteral("  ")},
       4},
      {"price", "goods_on_way", &kOnWayHeaders, {QStringLiteral("555"), QString(), QStringLiteral("1 ₽")}, 2},
      // Issued goods: without a phone column, the phone of the product record.
      {"issued client",
       "goods_not_in_pickpoint",
       &kIssuedHeaders,
       {QString(), QString(), QString(), QString(), QString(), QString(), QStringLiteral("555"),
        product("+71112223344")},
       6,
       {},
       code("555", "+71112223344")},
      {"issued client, no record",
       "goods_not_in_pickpoint",
       &kIssuedHeaders,
       {QString(), QString(), QString(), QString(), QString(), QString(), QStringLiteral("555")},
       6,
       {},
       code("555", "Нет данных")},
      {"issued shk",
       "goods_not_in_pickpoint",
       &kIssuedHeaders,
       {QString(), QString(), QString(), QString(), QStringLiteral("987"), QString(), QString(), product("")},
       4,
       {},
       {},
       3},
      {"issued record unreadable",
       "goods_not_in_pickpoint",
       &kIssuedHeaders,
       {QString(), QString(), QString(), QString(), QStringLiteral("987"), QString(), QString(),
        QStringLiteral("{broken")},
       4,
       "Не удалось открыть данные товара"},
      {"issued date", "goods_not_in_pickpoint", &kIssuedHeaders, {QStringLiteral("01.02.2026")}, 0},
  };
  for (const Case& c : cases) {
    const QString section = QString::fromLatin1(c.section);
    // Roles are found from the headers alone, before any cell is read, so one set can serve all
    // rows of a table.
    const TableColumnRoles roles = find_column_roles(section, *c.headers);
    // Has to outlive the reader below, which returns a reference to it.
    const TableCell empty{QString()};
    // Several rows are shorter than their headers, and a role without a column is -1, so both ends
    // are checked and anything outside reads as empty. The return type is spelled out because a
    // deduced one would copy the cell and not refer to the row.
    const RowCells cells = [&](int column) -> const TableCell& {
      return column >= 0 && column < static_cast<int>(c.row.size()) ? c.row[static_cast<std::size_t>(column)] : empty;
    };
    const ClickRoute route = route_table_click(section, roles, c.column, cells);
    if (c.toast) {
      // get_if gives null when the route holds another alternative. The assertion then ends the
      // whole test, so later cases do not run after a route of the wrong kind.
      const auto* toast = std::get_if<ToastRequest>(&route);
      ASSERT_TRUE(toast) << c.name;
      EXPECT_EQ(toast->text, QString::fromUtf8(*c.toast)) << c.name;
    } else if (c.client_code) {
      const auto* request = std::get_if<ClientCodeRequest>(&route);
      ASSERT_TRUE(request) << c.name;
      // Compares id and phone together, so a right client with the wrong source of the phone fails
      // too.
      EXPECT_EQ(*request, *c.client_code) << c.name;
    } else if (c.detail) {
      const auto* detail = std::get_if<DetailRequest>(&route);
      ASSERT_TRUE(detail) << c.name;
      // Only the kind of card is checked here; the values of the warehouse cards are compared in
      // the next test.
      EXPECT_EQ(static_cast<int>(detail->index()), *c.detail) << c.name;
    } else if (c.product_page) {
      const auto* page = std::get_if<ProductPageRequest>(&route);
      ASSERT_TRUE(page) << c.name;
      EXPECT_EQ(page->article, QString::fromUtf8(*c.product_page)) << c.name;
    } else {
      // Covers clicks on plain columns such as price, count and date, and also an article that is
      // blank after trimming.
      EXPECT_TRUE(std::holds_alternative<std::monostate>(route)) << c.name;
    }
  }
}

TEST(TableClicks, CardsCarryTheRowsValues) {
  // One entry in each list, so that a card filled from the wrong hidden column would show.
  const auto row = warehouse_row("48214335", {kCoat}, {kBag});
  const TableCell empty{QString()};
  const RowCells cells = [&](int column) -> const TableCell& {
    return column < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(column)] : empty;
  };
  const QString warehouse = QStringLiteral("ACTION_WAREHOUSE_BUYERS");
  const TableColumnRoles roles = find_column_roles(warehouse, kWarehouseHeaders);

  // The route is a variant that holds a second variant with the card. std::get throws if either
  // holds something else, which GoogleTest reports as a failure of this test.
  const auto client = std::get<ClientDetails>(std::get<DetailRequest>(route_table_click(warehouse, roles, 0, cells)));
  EXPECT_EQ(client.cell, QStringLiteral("12"));
  EXPECT_EQ(client.client_id, QStringLiteral("48214335"));
  EXPECT_EQ(client.phone, QStringLiteral("+79991234567")) << "the full phone, not the masked one";
  EXPECT_EQ(client.total, QStringLiteral("4 990 ₽"));
  EXPECT_EQ(client.qty, QStringLiteral("1"));
  // The items come from hidden column 7, not from the clicked cell, which holds only the text
  // "12".
  EXPECT_EQ(client.items, std::vector<data::WarehouseItem>{kShoes});

  // The same row clicked at column 5 gives another card, which repeats the client id and takes its
  // items from column 8.
  const auto on_way = std::get<OnWayDetails>(std::get<DetailRequest>(route_table_click(warehouse, roles, 5, cells)));
  EXPECT_EQ(on_way.client_id, QStringLiteral("48214335"));
  EXPECT_EQ(on_way.items, std::vector<data::OnWayItem>{kCoat});
  const auto bought = std::get<PurchasedItems>(std::get<DetailRequest>(route_table_click(warehouse, roles, 6, cells)));
  EXPECT_EQ(bought.items, std::vector<data::BoughtItem>{kBag});
}

TEST(TableClicks, ColumnRolesAndTheInteractiveColumns) {
  // Positions follow from the header list: the description is at 1, the article at 4, the hidden
  // phone at 5 and the product record at 6.
  const TableColumnRoles on_way = find_column_roles(QStringLiteral("goods_on_way"), kOnWayHeaders);
  EXPECT_EQ(on_way.client_id, 0);
  EXPECT_EQ(on_way.client_phone, 5);
  EXPECT_EQ(on_way.product_metadata, 6);
  EXPECT_EQ(on_way.vendor, 4);
  EXPECT_EQ(on_way.product_click, (QSet<int>{1}));
  EXPECT_EQ(interactive_columns(QStringLiteral("goods_on_way"), on_way), (QSet<int>{0, 1}))
      << "the article column is copied on click, not interactive";

  // A role whose column is absent is -1.
  const TableColumnRoles issued = find_column_roles(QStringLiteral("goods_not_in_pickpoint"), kIssuedHeaders);
  EXPECT_EQ(issued.vendor, -1) << "the product page opens from goods on the way only";
  EXPECT_EQ(issued.client_phone, -1);
  // The description at 1 and the ШК at 4 both open the product card, and 6 is the client id.
  EXPECT_EQ(interactive_columns(QStringLiteral("goods_not_in_pickpoint"), issued), (QSet<int>{1, 4, 6}));

  const TableColumnRoles warehouse = find_column_roles(QStringLiteral("ACTION_WAREHOUSE_BUYERS"), kWarehouseHeaders);
  EXPECT_TRUE(warehouse.warehouse_rows);
  EXPECT_EQ(warehouse.client_phone, 2);
  // Being interactive is narrower than reacting to a click: columns 0, 5 and 6 are routed to cards
  // or toasts in the cases above, yet only the client id is listed.
  EXPECT_EQ(interactive_columns(QStringLiteral("ACTION_WAREHOUSE_BUYERS"), warehouse), (QSet<int>{1}))
      << "cells, goods on the way and bought goods are not interactive columns";

  // A status row on the warehouse section: nothing to click.
  const std::vector<QString> status = texts({"Статус", "Детали", "_hidden_advanced_search"});
  // The section name alone must not switch on the fixed warehouse columns. With the real headers a
  // click on column 0 leads to the client card or an error toast; with status headers the same
  // click has to do nothing.
  const TableColumnRoles status_roles = find_column_roles(QStringLiteral("ACTION_WAREHOUSE_BUYERS"), status);
  EXPECT_TRUE(interactive_columns(QStringLiteral("ACTION_WAREHOUSE_BUYERS"), status_roles).isEmpty());
  const TableCell text{QStringLiteral("Ошибка загрузки")};
  // Answers any column with the same text, so the result cannot depend on which cell the routing
  // reads.
  const RowCells cells = [&](int) -> const TableCell& { return text; };
  EXPECT_TRUE(std::holds_alternative<std::monostate>(
      route_table_click(QStringLiteral("ACTION_WAREHOUSE_BUYERS"), status_roles, 0, cells)));
}

}  // namespace
}  // namespace velkano::shell
