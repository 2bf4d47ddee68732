// The supplier-return and expensive-goods filters of the warehouse section.
#include "app/data/models/table_model.h"

#include "app/data/loader/text_rules.h"
#include "app/data/models/warehouse_items.h"
#include "app/services/background/search_fields.h"

#include <algorithm>

namespace velkano::data {

namespace {

const TableCell* cell_at(const TableRow& row, int column) {
  return column >= 0 && static_cast<std::size_t>(column) < row.size() ? &row[static_cast<std::size_t>(column)] : nullptr;
}

// The loader's variant of the row for the mask, when its variants cell has one.
const FilterVariant* prepared_variant(const TableRow& row, int variants_column, int mask) {
  const TableCell* cell = cell_at(row, variants_column);
  const auto* variants = cell ? cell_record<FilterVariants>(*cell) : nullptr;
  if (!variants) return nullptr;
  const auto it = variants->find(mask);
  return it == variants->end() ? nullptr : &it->second;
}

// The variant the model makes itself from the row's items.
FilterVariant selected_variant(const TableCell* items_cell, bool supplier_only, bool expensive_only) {
  FilterVariant variant;
  const models::ItemsOfCell items(*items_cell);
  variant.items = models::select_items(items.items(), supplier_only, expensive_only);
  double total = 0;
  for (const WarehouseItem& item : variant.items) total += models::item_price_value(item);
  variant.count = QString::number(variant.items.size());
  variant.total = money_text(total);
  variant.search_pairs = item_search_pairs(variant.items);
  return variant;
}

}  // namespace

// Bit (mask - 1) is set for every mask that keeps the row: the loader's variant for the mask has
// goods, or, without one, the row's items hold a good that the mask selects.
std::uint8_t HighSpeedTableModel::keeping_masks(const TableRow& row) const {
  bool supplier = false;
  bool expensive = false;
  if (const TableCell* cell = cell_at(row, columns_.items)) {
    const models::ItemsOfCell items(*cell);
    if (items.has_items()) {
      for (const WarehouseItem& item : items.items()) {
        supplier = supplier || models::is_selected(item, true, false);
        expensive = expensive || models::is_selected(item, false, true);
      }
    }
  }
  const bool selects[] = {supplier, expensive, supplier || expensive};
  std::uint8_t bits = 0;
  for (const int mask : {FILTER_SUPPLIER_RETURNS, FILTER_EXPENSIVE, FILTER_EITHER}) {
    const FilterVariant* prepared = prepared_variant(row, columns_.filter_variants, mask);
    if (prepared ? !prepared->items.empty() : selects[mask - 1]) bits |= static_cast<std::uint8_t>(1u << (mask - 1));
  }
  return bits;
}

void HighSpeedTableModel::apply_warehouse_item_filter(bool supplier_only, bool expensive_only) {
  const int mask = (supplier_only ? FILTER_SUPPLIER_RETURNS : 0) | (expensive_only ? FILTER_EXPENSIVE : 0);
  if (mask == filter_mask_) return;

  beginResetModel();
  filter_mask_ = mask;
  reset_current_rows();
  rows_filtered_ = mask != 0 && columns_.items >= 0;
  if (rows_filtered_) {
    const Rows& payload = *source_;
    // Which masks keep which rows is learnt once per payload; later switches visit the kept rows only.
    if (keeping_masks_.size() != payload.size()) {
      keeping_masks_.resize(payload.size());
      for (std::size_t s = 0; s < payload.size(); ++s) keeping_masks_[s] = keeping_masks(payload[s]);
    }
    const auto bit = static_cast<std::uint8_t>(1u << (mask - 1));
    std::vector<CurrentRow> kept;
    for (std::size_t s = 0; s < payload.size(); ++s) {
      if (!(keeping_masks_[s] & bit)) continue;
      const TableRow& row = payload[s];
      const FilterVariant* prepared = prepared_variant(row, columns_.filter_variants, mask);
      FilterVariant own;
      if (!prepared) own = selected_variant(cell_at(row, columns_.items), supplier_only, expensive_only);
      const FilterVariant& variant = prepared ? *prepared : own;

      std::vector<ReplacedCell> replaced;
      replaced.reserve(4);
      const auto replace = [&](int column, TableCell value) {
        if (cell_at(row, column)) replaced.push_back({column, std::move(value)});
      };
      replace(columns_.count, variant.count);
      replace(columns_.total, variant.total);
      // A variant made here is moved, the loader's copied.
      replace(columns_.items, prepared ? TableCell(prepared->items) : TableCell(std::move(own.items)));
      replace(columns_.search_pairs,
              prepared ? TableCell(prepared->search_pairs) : TableCell(std::move(own.search_pairs)));
      kept.push_back({static_cast<RowIndex>(s), static_cast<std::uint32_t>(replaced_cells_.size())});
      replaced_cells_.push_back(std::move(replaced));
    }
    rows_ = std::move(kept);
  }

  clear_row_caches();
  last_general_search_.reset();
  last_advanced_search_.reset();
  last_stats_ = {};
  if (sort_col_ >= visible_column_count_) drop_sort_column();
  // The replaced count and total are searched too.
  if (!rows_filtered_) {
    filtered_blobs_.clear();
  } else {
    filtered_blobs_.assign(rows_.size(), [&](std::size_t r) {
      const std::size_t length = std::min(row_length(r), static_cast<std::size_t>(visible_column_count_));
      return background::search_blob_of(length, [&](std::size_t c) -> const TableCell& {
        return row_cell(r, static_cast<int>(c));
      });
    });
  }
  shown_ = full_order();
  endResetModel();
}

}  // namespace velkano::data
