// The supplier-return and expensive-goods filters of the warehouse section.
#include "app/data/models/table_model.h"

#include "app/data/loader/text_rules.h"
#include "app/data/models/prepared_search.h"
#include "app/data/models/warehouse_items.h"
#include "app/data/table/search_fields.h"

#include <algorithm>

namespace velkano::data {

namespace {

constexpr std::uint8_t kCount = 1, kTotal = 2, kItems = 4, kSearchPairs = 8;

bool has_cell(const TableRow& row, int column) { return models::cell_at(row, column) != nullptr; }

// The variant the model makes itself from the row's items.
FilterVariant selected_variant(const TableCell& items_cell, bool supplier_only, bool expensive_only) {
  FilterVariant variant;
  const models::ItemsOfCell items(items_cell);
  variant.items = models::select_items(items.items(), supplier_only, expensive_only);
  double total = 0;
  for (const WarehouseItem& item : variant.items) total += models::item_price_value(item);
  variant.count = QString::number(variant.items.size());
  variant.total = money_text(total);
  variant.search_pairs = item_search_pairs(variant.items);
  return variant;
}

}  // namespace

const TableCell* HighSpeedTableModel::filtered_cell(const FilteredCells& cells, int column) const {
  if (column == columns_.count && (cells.present & kCount)) return &cells.count;
  if (column == columns_.total && (cells.present & kTotal)) return &cells.total;
  if (column == columns_.items && (cells.present & kItems)) {
    if (!cells.items) cells.items.emplace(cells.variant->items);
    return &*cells.items;
  }
  if (column == columns_.search_pairs && (cells.present & kSearchPairs)) {
    if (!cells.search_pairs) cells.search_pairs.emplace(cells.variant->search_pairs);
    return &*cells.search_pairs;
  }
  return nullptr;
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
    const std::vector<std::uint8_t>& keeping = keeping_masks_of_payload();
    const auto bit = static_cast<std::uint8_t>(1u << (mask - 1));
    std::vector<CurrentRow> kept;
    for (std::size_t s = 0; s < payload.size(); ++s) {
      if (!(keeping[s] & bit)) continue;
      const TableRow& row = payload[s];
      FilteredCells cells;
      cells.present = static_cast<std::uint8_t>(
          (has_cell(row, columns_.count) ? kCount : 0) | (has_cell(row, columns_.total) ? kTotal : 0) |
          (has_cell(row, columns_.items) ? kItems : 0) | (has_cell(row, columns_.search_pairs) ? kSearchPairs : 0));
      if (const FilterVariant* prepared = models::prepared_variant(row, columns_.filter_variants, mask)) {
        // The loader's goods stay in the payload; they become cells only when read.
        cells.variant = prepared;
        cells.count = prepared->count;
        cells.total = prepared->total;
      } else {
        FilterVariant own =
            selected_variant(row[static_cast<std::size_t>(columns_.items)], supplier_only, expensive_only);
        cells.count = std::move(own.count);
        cells.total = std::move(own.total);
        if (cells.present & kItems) cells.items.emplace(std::move(own.items));
        if (cells.present & kSearchPairs) cells.search_pairs.emplace(std::move(own.search_pairs));
      }
      kept.push_back({static_cast<RowIndex>(s), static_cast<std::uint32_t>(replaced_cells_.size())});
      replaced_cells_.push_back(std::move(cells));
    }
    rows_ = std::move(kept);
  }

  clear_row_caches();
  last_general_search_.reset();
  last_advanced_search_.reset();
  last_stats_ = {};
  if (sort_col_ >= visible_column_count_) drop_sort_column();
  // The replaced count and total are searched too.
  filtered_blobs_.clear();
  if (rows_filtered_) fill_filtered_blobs();
  shown_ = full_order();
  endResetModel();
}

// Which masks keep which rows is learnt once per payload (or came with it); later switches visit
// the kept rows only.
const std::vector<std::uint8_t>& HighSpeedTableModel::keeping_masks_of_payload() {
  const Rows& payload = *source_;
  if (prepared_ && prepared_->keeping_masks.size() == payload.size()) return prepared_->keeping_masks;
  if (keeping_masks_.size() != payload.size()) {
    keeping_masks_.resize(payload.size());
    for (std::size_t s = 0; s < payload.size(); ++s) keeping_masks_[s] = models::keeping_masks(payload[s], columns_);
  }
  return keeping_masks_;
}

// Each current row's search blob: the payload row's blob with the count and total of the filter
// put in. That splice equals the blob made from the row's cells whenever the payload's blob has
// one part per displayed cell and its count and total parts are those of the payload's cells
// (every blob the model or a worker makes); a row whose blob is not so is made from its cells.
void HighSpeedTableModel::fill_filtered_blobs() {
  const models::RowTextIndex& payload_blobs = payload_blob_index();
  const auto displayed = static_cast<std::size_t>(visible_column_count_);
  const char separator = static_cast<char>(table::SEARCH_BLOB_SEPARATOR);
  std::string expected;
  std::vector<std::string_view> parts;
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    const std::size_t length = std::min(row_length(r), displayed);
    const RowIndex source = rows_[r].source;
    const std::string_view blob = payload_blobs.text(source);
    parts.clear();
    for (std::size_t begin = 0;;) {
      const std::size_t end = blob.find(separator, begin);
      parts.push_back(blob.substr(begin, end == blob.npos ? blob.npos : end - begin));
      if (end == blob.npos) break;
      begin = end + 1;
    }
    const FilteredCells& cells = replaced_cells_[rows_[r].replaced];
    const auto replaced_here = [&](int column) {
      return column >= 0 && static_cast<std::size_t>(column) < length && filtered_cell(cells, column) != nullptr;
    };
    const auto payload_part_is = [&](int column) {
      expected.clear();
      models::append_utf8(expected, cell_text((*source_)[source][static_cast<std::size_t>(column)]).toLower());
      return parts[static_cast<std::size_t>(column)] == expected;
    };
    bool spliced = (length == 0 ? blob.empty() : parts.size() == length) && !replaced_here(columns_.items) &&
                   !replaced_here(columns_.search_pairs);
    for (const int column : {columns_.count, columns_.total}) {
      spliced = spliced && (!replaced_here(column) || payload_part_is(column));
    }
    if (!spliced) {
      filtered_blobs_.append(table::search_blob_of(
          length, [&](std::size_t c) -> const TableCell& { return row_cell(r, static_cast<int>(c)); }));
      filtered_blobs_.end_row();
      continue;
    }
    for (std::size_t c = 0; c < length; ++c) {
      if (c > 0) filtered_blobs_.append(separator);
      const int column = static_cast<int>(c);
      if ((column == columns_.count || column == columns_.total) && replaced_here(column)) {
        filtered_blobs_.append(cell_text(row_cell(r, column)).toLower());
      } else {
        filtered_blobs_.append(parts[c]);
      }
    }
    filtered_blobs_.end_row();
  }
}

}  // namespace velkano::data
