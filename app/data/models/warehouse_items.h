#pragma once

#include "app/data/loader/payload.h"

#include <optional>
#include <vector>

// The goods of a warehouse row as the table model reads them for its filters and its product
// search.
namespace velkano::data::models {

// The items of an items cell: the list itself, or the items of a JSON array text (its elements
// that are objects, read by the field names of WarehouseItem). No value for any other cell and
// for a text that is no JSON array.
class ItemsOfCell final {
 public:
  explicit ItemsOfCell(const TableCell& cell);
  ItemsOfCell(const ItemsOfCell&) = delete;
  ItemsOfCell& operator=(const ItemsOfCell&) = delete;
  bool has_items() const noexcept { return items_ != nullptr; }
  const std::vector<WarehouseItem>& items() const noexcept { return *items_; }

 private:
  std::vector<WarehouseItem> parsed_;
  const std::vector<WarehouseItem>* items_ = nullptr;
};

// An item's price as a number: its price_value (an unreadable one is stored as NaN), else its
// price text without blanks, no-break spaces and "₽" and with the comma read as the decimal
// point, else 0.
double item_price_value(const WarehouseItem& item);

// Whether a warehouse filter selects the item: a supplier return when `supplier_only`, an
// expensive good (flagged, or priced at 10000 or more) when `expensive_only`; either with both.
bool is_selected(const WarehouseItem& item, bool supplier_only, bool expensive_only);
// The items the filter selects, in their order.
std::vector<WarehouseItem> select_items(const std::vector<WarehouseItem>& items, bool supplier_only,
                                        bool expensive_only);

}  // namespace velkano::data::models
