// The supplier-return and expensive-goods filters of the warehouse section.
#include "app/data/models/table_model.h"

#include "app/data/loader/text_rules.h"
#include "app/data/models/warehouse_items.h"
#include "app/services/background/search_fields.h"

namespace velkano::data {

void HighSpeedTableModel::apply_warehouse_item_filter(bool supplier_only, bool expensive_only) {
  const int mask = (supplier_only ? FILTER_SUPPLIER_RETURNS : 0) | (expensive_only ? FILTER_EXPENSIVE : 0);
  if (mask == filter_mask_) return;

  beginResetModel();
  filter_mask_ = mask;
  reset_current_rows();
  rows_filtered_ = mask != 0 && columns_.items >= 0;
  if (rows_filtered_) {
    const Rows& payload = *source_;
    std::vector<CurrentRow> kept;
    for (std::size_t s = 0; s < payload.size(); ++s) {
      const TableRow& row = payload[s];
      const auto cell = [&](int column) -> const TableCell* {
        return column >= 0 && static_cast<std::size_t>(column) < row.size() ? &row[static_cast<std::size_t>(column)]
                                                                              : nullptr;
      };
      FilterVariant variant;
      const FilterVariant* prepared = nullptr;
      if (const TableCell* variants_cell = cell(columns_.filter_variants)) {
        if (const auto* variants = std::get_if<FilterVariants>(variants_cell)) {
          const auto it = variants->find(mask);
          if (it != variants->end()) prepared = &it->second;
        }
      }
      if (!prepared) {
        const TableCell* items_cell = cell(columns_.items);
        if (!items_cell) continue;
        const models::ItemsOfCell items(*items_cell);
        if (!items.has_items()) continue;  // an items cell that cannot be read drops the row
        variant.items = models::select_items(items.items(), supplier_only, expensive_only);
        double total = 0;
        for (const WarehouseItem& item : variant.items) total += models::item_price_value(item);
        variant.count = QString::number(variant.items.size());
        variant.total = money_text(total);
        variant.search_pairs = item_search_pairs(variant.items);
        prepared = &variant;
      }
      if (prepared->items.empty()) continue;

      std::vector<ReplacedCell> replaced;
      const auto replace = [&](int column, TableCell value) {
        if (cell(column)) replaced.push_back({column, std::move(value)});
      };
      const bool own = prepared == &variant;  // made here: moved, not copied
      replace(columns_.count, prepared->count);
      replace(columns_.total, prepared->total);
      replace(columns_.items, own ? TableCell(std::move(variant.items)) : TableCell(prepared->items));
      replace(columns_.search_pairs,
              own ? TableCell(std::move(variant.search_pairs)) : TableCell(prepared->search_pairs));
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
    std::vector<QString> blobs;
    blobs.reserve(rows_.size());
    TableRow displayed;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      const std::size_t length = std::min(row_length(r), static_cast<std::size_t>(visible_column_count_));
      displayed.clear();
      for (std::size_t c = 0; c < length; ++c) displayed.push_back(row_cell(r, static_cast<int>(c)));
      blobs.push_back(background::search_blob(displayed, visible_column_count_));
    }
    filtered_blobs_.assign(blobs.size(), [&](std::size_t i) { return QStringView(blobs[i]); });
  }
  shown_ = full_order();
  endResetModel();
}

}  // namespace velkano::data
