#pragma once

#include <QString>

#include <map>
#include <optional>
#include <variant>
#include <vector>

// The rows the table loader builds for the three table sections, as plain values that can be
// copied between the worker process and the interface process. A row holds one display text per
// displayed header, then one value per hidden header ("_hidden..."), in header order.
namespace velkano::data {

// Section keys of the three table sections.
inline constexpr char ACTION_WAREHOUSE_BUYERS[] = "ACTION_WAREHOUSE_BUYERS";
inline constexpr char GOODS_ON_WAY[] = "goods_on_way";
inline constexpr char GOODS_NOT_IN_PICKPOINT[] = "goods_not_in_pickpoint";

// One item waiting in the point (`_hidden_items` of a warehouse row).
struct WarehouseItem {
  QString name;
  QString shk;          // "Нет ШК" when missing
  QString price;        // money text of price_value
  double price_value = 0;
  QString vendor_code;  // may be empty
  bool is_supplier_return = false;
  bool is_expensive = false;  // price_value >= 10000
  friend bool operator==(const WarehouseItem&, const WarehouseItem&) = default;
};

// One item of the client on the way (`_hidden_on_way`).
struct OnWayItem {
  QString name;
  QString price;  // money text
  QString vendor_code;
  friend bool operator==(const OnWayItem&, const OnWayItem&) = default;
};

// One issued item of the client (`_hidden_bought`).
struct BoughtItem {
  QString name;
  QString shk;
  QString price;  // money text
  double price_value = 0;
  QString date;    // "DD.MM.YYYY HH:MM" or "Дата неизвестна"
  QString status;  // "Получен клиентом", a status label or "Статус неизвестен"
  QString vendor_code;
  friend bool operator==(const BoughtItem&, const BoughtItem&) = default;
};

// (display name, normalized search text) of one item, for the product-name search.
struct ItemSearchPair {
  QString display_name;
  QString search_text;
  friend bool operator==(const ItemSearchPair&, const ItemSearchPair&) = default;
};

// Filter masks of the warehouse filters.
inline constexpr int FILTER_SUPPLIER_RETURNS = 1;
inline constexpr int FILTER_EXPENSIVE = 2;
inline constexpr int FILTER_EITHER = 3;

// A warehouse row as one filter mask shows it: the selected items, their count and total.
struct FilterVariant {
  std::vector<WarehouseItem> items;
  QString count;  // number of items, as text
  QString total;  // money text of their price_value sum
  std::vector<ItemSearchPair> search_pairs;
  friend bool operator==(const FilterVariant&, const FilterVariant&) = default;
};
// Mask -> variant; a mask that selects nothing has no entry.
using FilterVariants = std::map<int, FilterVariant>;

// The product record of an on-the-way or issued row (`_hidden_product`). Fields that belong to
// the other section only are absent (no value).
struct ProductMeta {
  QString name;
  QString shk;
  QString price;
  QString vendor_code;
  QString client_id;
  QString phone;
  QString source;  // GOODS_ON_WAY or GOODS_NOT_IN_PICKPOINT
  std::optional<QString> payment;  // goods on the way
  std::optional<QString> date;     // issued goods
  std::optional<QString> cell;     // issued goods
  std::optional<QString> status;   // issued goods
  friend bool operator==(const ProductMeta&, const ProductMeta&) = default;
};

// The four prepared search fields of a row, appended by the payload builder of the worker.
struct AdvancedSearchFields {
  QString cell;
  QString client_id;
  QString phone_digits;
  QString product_name;
  friend bool operator==(const AdvancedSearchFields&, const AdvancedSearchFields&) = default;
};

using TableCell = std::variant<QString, std::vector<WarehouseItem>, std::vector<OnWayItem>, std::vector<BoughtItem>,
                               std::vector<ItemSearchPair>, FilterVariants, ProductMeta, AdvancedSearchFields>;
using TableRow = std::vector<TableCell>;

// What one load gives: headers and rows. A failed load is a status payload: one row of two texts
// under "Статус" and "Детали".
struct LoadedTable {
  std::vector<QString> headers;
  std::vector<TableRow> rows;
  // True when the load failed only because RU Zadar held the file at that moment (its write in
  // progress, or SQLite busy / locked): the status row is a passing state, not an answer, and a
  // caller keeps what it showed and tries again.
  bool transient = false;
  friend bool operator==(const LoadedTable&, const LoadedTable&) = default;
};

// The display text of a cell (empty for a hidden record).
inline QString cell_text(const TableCell& cell) {
  const auto* text = std::get_if<QString>(&cell);
  return text ? *text : QString();
}

}  // namespace velkano::data
