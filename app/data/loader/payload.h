#pragma once

#include "app/data/loader/boxed.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <algorithm>
#include <memory>
#include <map>
#include <optional>
#include <type_traits>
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
  QString shk;    // "Нет ШК" when missing
  QString price;  // money text of price_value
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
  QString source;                  // GOODS_ON_WAY or GOODS_NOT_IN_PICKPOINT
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

// A review as the maker's server sent it (the reviews table's `_hidden_feedback`): shared by every
// copy of the row and never changed once the row is made. Copies compare by the record.
struct FeedbackRecord {
  std::shared_ptr<const nlohmann::ordered_json> json;
  friend bool operator==(const FeedbackRecord& a, const FeedbackRecord& b);
};

// One cell of a row: a display text, a list, or a record. A table holds tens of thousands of rows
// of a dozen cells, mostly short texts, so a cell is kept as small as a text: the records larger
// than a text or a list live in a shared box (Boxed). A row is copied cheaply, and its records are
// shared by the copies (the filter variants a warehouse filter shows, the product record a click
// opens).
//
// Read a cell through cell_text (its display text) and cell_record<T> (its list or record, boxed
// or not):
//   if (const ProductMeta* meta = data::cell_record<ProductMeta>(row.back())) open(meta->shk);
// The pointer is valid while the cell lives unchanged. A record goes into a cell as it is
// (`row.emplace_back(std::move(meta))`); to change one in place, edit() its box.
using TableCell = std::variant<QString, std::vector<WarehouseItem>, std::vector<OnWayItem>, std::vector<BoughtItem>,
                               std::vector<ItemSearchPair>, Boxed<FilterVariants>, Boxed<ProductMeta>,
                               Boxed<AdvancedSearchFields>, FeedbackRecord>;
using TableRow = std::vector<TableCell>;

namespace detail {
template <typename T, typename Variant>
struct is_alternative;
template <typename T, typename... Ts>
struct is_alternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};

inline constexpr std::size_t kInlineCellBytes = std::max(sizeof(QString), sizeof(std::vector<QString>));
template <typename Variant>
struct fits_inline;
template <typename... Ts>
struct fits_inline<std::variant<Ts...>> : std::bool_constant<((sizeof(Ts) <= kInlineCellBytes) && ...)> {};
}  // namespace detail

// Nothing larger than a text or a list is kept in a cell itself: box it.
static_assert(detail::fits_inline<TableCell>::value, "a large record in a table cell needs a Boxed");

// The list or record of kind T that a cell holds, whether kept in the cell or in a box; nullptr
// when the cell holds another kind.
template <typename T>
const T* cell_record(const TableCell& cell) noexcept {
  if constexpr (detail::is_alternative<T, TableCell>::value) {
    return std::get_if<T>(&cell);
  } else {
    static_assert(detail::is_alternative<Boxed<T>, TableCell>::value, "not a kind of table cell");
    const auto* box = std::get_if<Boxed<T>>(&cell);
    return box ? &**box : nullptr;
  }
}

// What a load's rows are. A status payload is one row of two texts under "Статус" and "Детали";
// whoever reads a payload asks its kind, never its texts.
enum class TableKind : unsigned char {
  Rows,         // the section's rows (possibly none)
  Status,       // the data cannot make the section ("Ошибка", "Нет данных")
  LoadFailure,  // the database could not be opened or read ("Ошибка загрузки" and the message)
};

// What one load gives: headers and rows, and what kind of rows they are.
struct LoadedTable {
  std::vector<QString> headers;
  std::vector<TableRow> rows;
  TableKind kind = TableKind::Rows;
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
