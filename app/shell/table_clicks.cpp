/*
 * Turns a click on a table cell into a route value and leaves acting on it to the caller.
 * find_column_roles reduces the headers to column indexes; route_table_click tests those roles in
 * a fixed order and fetches the row's cells through the callback. The cell readers throw
 * UnreadableCell when a cell holds an unexpected type, and the code that builds the route catches
 * it and answers with a toast.
 */
#include "app/shell/table_clicks.h"

#include <stdexcept>

namespace velkano::shell {

namespace {

bool is_table_section(const QString& section) {
  return section == QLatin1String(data::ACTION_WAREHOUSE_BUYERS) || section == QLatin1String(data::GOODS_ON_WAY) ||
         section == QLatin1String(data::GOODS_NOT_IN_PICKPOINT);
}

// A cell that should hold text but holds a record or a list.
struct UnreadableCell : std::runtime_error {
  UnreadableCell() : std::runtime_error("unreadable cell") {}
};

QString text_of(const data::TableCell& cell) {
  if (const auto* text = std::get_if<QString>(&cell)) return *text;
  throw UnreadableCell();
}

// A hidden list: the list itself, none for an empty cell; anything else cannot be read.
template <typename Item>
std::vector<Item> items_of(const data::TableCell& cell) {
  if (const auto* items = std::get_if<std::vector<Item>>(&cell)) return *items;
  // Blank text, spaces included, stands for no items, so the caller can show its own notice for an
  // empty list.
  if (const auto* text = std::get_if<QString>(&cell); text && text->trimmed().isEmpty()) return {};
  throw UnreadableCell();
}

data::ProductMeta product_of(const data::TableCell& cell) {
  if (const auto* product = data::cell_record<data::ProductMeta>(cell)) return *product;
  // Stricter than items_of: only a zero-length text gives a blank product, and a text of spaces is
  // unreadable.
  if (const auto* text = std::get_if<QString>(&cell); text && text->isEmpty()) return {};
  throw UnreadableCell();
}

// Compares case-folded text, so "NULL" and "None" count as missing too. The id must come trimmed:
// " 0" would pass for a real one.
bool is_missing_client_id(const QString& id) {
  const QString folded = id.toCaseFolded();
  return folded.isEmpty() || folded == QLatin1String("0") || folded == QLatin1String("none") ||
         folded == QLatin1String("null") || folded == QStringLiteral("нет данных");
}

const QString kNoData = QStringLiteral("Нет данных");

ClickRoute client_code_route(const TableColumnRoles& roles, int column, const RowCells& cell) {
  try {
    const QString client_id = text_of(cell(column)).trimmed();
    if (is_missing_client_id(client_id)) return ToastRequest{QStringLiteral("ID клиента не найден")};
    QString phone;
    // A phone column takes precedence even when its cell is blank; the product record is asked
    // only when the table has no such column. A phone cell that is not text fails the whole route,
    // although the id was read.
    if (roles.client_phone >= 0) {
      phone = text_of(cell(roles.client_phone));
    } else if (roles.product_metadata >= 0) {
      phone = product_of(cell(roles.product_metadata)).phone;
    }
    if (phone.trimmed().isEmpty()) phone = kNoData;
    return ClientCodeRequest{client_id, phone};
  } catch (const UnreadableCell&) {
    return ToastRequest{QStringLiteral("Не удалось открыть код клиента")};
  }
}

ClickRoute warehouse_route(int column, const RowCells& cell) {
  try {
    switch (column) {
      case kWarehouseCell:
        return DetailRequest{ClientDetails{text_of(cell(kWarehouseCell)), text_of(cell(kWarehouseClientId)),
                                           text_of(cell(kWarehousePhone)), text_of(cell(kWarehouseTotal)),
                                           items_of<data::WarehouseItem>(cell(kWarehouseItems)),
                                           text_of(cell(kWarehouseCount))}};
      case kWarehouseOnWay: {
        // The list is checked before the client id is read, so a row without items gets the
        // "nothing on the way" notice whatever its id cell holds.
        auto items = items_of<data::OnWayItem>(cell(kWarehouseOnWayItems));
        if (items.empty()) return ToastRequest{QStringLiteral("Нет товаров в пути")};
        return DetailRequest{OnWayDetails{text_of(cell(kWarehouseClientId)), std::move(items)}};
      }
      case kWarehouseBought: {
        auto items = items_of<data::BoughtItem>(cell(kWarehouseBoughtItems));
        if (items.empty()) return ToastRequest{QStringLiteral("Нет выкупленных товаров")};
        return DetailRequest{PurchasedItems{text_of(cell(kWarehouseClientId)), std::move(items)}};
      }
      default:
        return std::monostate{};
    }
  } catch (const UnreadableCell&) {
    return ToastRequest{QStringLiteral("Не удалось открыть данные")};
  }
}

}  // namespace

TableColumnRoles find_column_roles(const QString& section, const std::vector<QString>& headers) {
  TableColumnRoles roles;
  // A repeated header overwrites the earlier index, except for the vendor, where `roles.vendor <
  // 0` keeps the first. Only the product click headers are trimmed: " ШК " matches, but " Телефон
  // " does not.
  for (int i = 0; i < static_cast<int>(headers.size()); ++i) {
    const QString& header = headers[static_cast<std::size_t>(i)];
    if (header == QLatin1String("_hidden_product")) roles.product_metadata = i;
    const QString trimmed = header.trimmed();
    if (trimmed == QStringLiteral("ШК") || trimmed == QStringLiteral("Описание")) roles.product_click.insert(i);
    const QString folded = header.toCaseFolded();
    if (folded == QStringLiteral("id клиента")) {
      roles.client_id = i;
    } else if (folded == QStringLiteral("телефон") || folded == QLatin1String("_hidden_phone")) {
      roles.client_phone = i;
    }
    if (section == QLatin1String(data::GOODS_ON_WAY) && roles.vendor < 0 && header == QStringLiteral("Артикул")) {
      roles.vendor = i;
    }
  }
  // The size test comes first because it makes the two header lookups valid: kWarehouseBoughtItems
  // is 9, so at least ten headers are needed before indexes 0 and 7 are read.
  roles.warehouse_rows =
      section == QLatin1String(data::ACTION_WAREHOUSE_BUYERS) && headers.size() > kWarehouseBoughtItems &&
      headers[kWarehouseCell] == QStringLiteral("Ячейка") && headers[kWarehouseItems] == QLatin1String("_hidden_items");
  return roles;
}

QSet<int> interactive_columns(const QString& section, const TableColumnRoles& roles) {
  QSet<int> columns = roles.product_click;
  if (is_table_section(section) && roles.client_id >= 0) columns.insert(roles.client_id);
  return columns;
}

// The order of the tests decides when a column has several roles: client id first, then product,
// then the section's own columns.
ClickRoute route_table_click(const QString& section, const TableColumnRoles& roles, int column, const RowCells& cell) {
  if (section.isEmpty()) return std::monostate{};
  const bool product_section =
      section == QLatin1String(data::GOODS_ON_WAY) || section == QLatin1String(data::GOODS_NOT_IN_PICKPOINT);
  if (is_table_section(section) && roles.client_id >= 0 && column == roles.client_id) {
    return client_code_route(roles, column, cell);
  }
  // Without a metadata column the click is not answered here but falls through to the section
  // tests below, where a description column ends in no route.
  if (product_section && roles.product_click.contains(column) && roles.product_metadata >= 0) {
    try {
      return DetailRequest{ProductDetails{product_of(cell(roles.product_metadata))}};
    } catch (const UnreadableCell&) {
      return ToastRequest{QStringLiteral("Не удалось открыть данные товара")};
    }
  }
  if (section == QLatin1String(data::ACTION_WAREHOUSE_BUYERS)) {
    // Rows without the expected headers, such as a status row, must not be read by fixed column
    // number.
    return roles.warehouse_rows ? warehouse_route(column, cell) : ClickRoute{std::monostate{}};
  }
  if (section == QLatin1String(data::GOODS_ON_WAY) && roles.vendor >= 0 && column == roles.vendor) {
    // Read with get_if instead of text_of: a cell that is not text leads nowhere, with no
    // exception and no toast.
    const auto* article = std::get_if<QString>(&cell(column));
    if (article == nullptr || article->trimmed().isEmpty()) return std::monostate{};
    return ProductPageRequest{article->trimmed()};
  }
  return std::monostate{};
}

}  // namespace velkano::shell
