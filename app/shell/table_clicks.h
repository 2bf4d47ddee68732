#pragma once

#include "app/data/loader/payload.h"

#include <QSet>
#include <QString>

#include <functional>
#include <variant>
#include <vector>

// Where a click on a table cell leads: a detail card, the client's code, the product page, a
// notice, or nowhere. Decided from the section, the columns' roles and the clicked row's raw
// cells alone; the window carries the decision out.
namespace velkano::shell {

// The columns of a payload that react to a click, found from its headers.
struct TableColumnRoles {
  int client_id = -1;         // "id клиента" (case-folded)
  int client_phone = -1;      // "телефон" or "_hidden_phone" (case-folded), the last one found
  int product_metadata = -1;  // "_hidden_product"
  int vendor = -1;            // the first "Артикул", on goods_on_way only
  QSet<int> product_click;    // "ШК" and "Описание" (trimmed)
  // The warehouse section's own rows (not a status row in their place): its fixed columns
  // open the client's cards.
  bool warehouse_rows = false;
  friend bool operator==(const TableColumnRoles&, const TableColumnRoles&) = default;
};

TableColumnRoles find_column_roles(const QString& section, const std::vector<QString>& headers);
// The columns that open something: the product columns and, on the table sections, the client
// id. They show a pointing hand and are never copied on click.
QSet<int> interactive_columns(const QString& section, const TableColumnRoles& roles);

// The warehouse section's fixed columns.
enum WarehouseColumn : int {
  kWarehouseCell = 0,
  kWarehouseClientId = 1,
  kWarehousePhone = 2,
  kWarehouseCount = 3,
  kWarehouseTotal = 4,
  kWarehouseOnWay = 5,
  kWarehouseBought = 6,
  kWarehouseItems = 7,
  kWarehouseOnWayItems = 8,
  kWarehouseBoughtItems = 9,
};

// The detail cards, with what each shows.
struct ClientDetails {
  QString cell, client_id, phone, total;
  std::vector<data::WarehouseItem> items;
  QString qty;
};
struct OnWayDetails {
  QString client_id;
  std::vector<data::OnWayItem> items;
};
struct PurchasedItems {
  QString client_id;
  std::vector<data::BoughtItem> items;
};
struct ProductDetails {
  data::ProductMeta product;
};
using DetailRequest = std::variant<ClientDetails, OnWayDetails, PurchasedItems, ProductDetails>;

struct ClientCodeRequest {
  QString client_id;
  QString phone;  // "Нет данных" when unknown
  friend bool operator==(const ClientCodeRequest&, const ClientCodeRequest&) = default;
};
struct ProductPageRequest {
  QString article;
};
struct ToastRequest {
  QString text;
};
using ClickRoute = std::variant<std::monostate, ToastRequest, ClientCodeRequest, DetailRequest, ProductPageRequest>;

// The raw cell of the clicked row at a payload column (hidden cells included; the empty text
// outside the row).
using RowCells = std::function<const data::TableCell&(int column)>;

// The route of a click on `column` of a row of `section`. A row whose cells cannot be read ends
// in its route's notice; nothing throws.
ClickRoute route_table_click(const QString& section, const TableColumnRoles& roles, int column, const RowCells& cell);

}  // namespace velkano::shell
