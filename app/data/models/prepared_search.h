#pragma once

#include "app/data/loader/payload.h"
#include "app/data/models/row_text_index.h"
#include "app/data/table/search_fields.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// What the table model searches and filters by, made from a payload's rows alone: once per
// payload, and for a worker's payload before it reaches the interface thread.
namespace velkano::data::models {

// The row's cell in `column`; nullptr when the row has no such cell (or `column` is -1).
const TableCell* cell_at(const TableRow& row, int column);
// An empty text, the cell read where a row has none.
const TableCell& empty_cell();

// The columns the table model reads, found by case-folded header; -1 when absent.
struct PayloadColumns {
  int cell = -1, client_id = -1, phone = -1, name = -1;
  int items = -1, search_pairs = -1, filter_variants = -1, prepared_fields = -1;
  int count = 3, total = 4;
};
PayloadColumns payload_columns(const std::vector<QString>& headers);

// The loader's variant of the row for a warehouse filter mask, when its variants cell has one.
const FilterVariant* prepared_variant(const TableRow& row, int variants_column, int mask);
// Bit (mask - 1) is set for every warehouse filter mask that keeps the row: the loader's variant
// for the mask has goods, or, without one, the row's items hold a good that the mask selects.
std::uint8_t keeping_masks(const TableRow& row, const PayloadColumns& columns);

// The product-search pairs made from an items cell; none for a cell without items.
std::vector<ItemSearchPair> pairs_of_items(const TableCell& items);
// The search texts of `products` joined by line breaks, as the open row of `index`.
void append_products(RowTextIndex& index, const std::vector<ItemSearchPair>& products);

// Whether two of the products have one display name.
bool has_repeated_names(const std::vector<ItemSearchPair>& products);

// Per row, `search_blobs[i]` when there is exactly one blob per row, else the row's search_blob.
void fill_blob_index(RowTextIndex& index, const std::vector<TableRow>& rows, const std::vector<QString>& search_blobs,
                     int displayed);
// Per row, one of its four search fields: the worker's prepared fields when the row has them,
// else made by the same rules.
void fill_field_index(RowTextIndex& index, const std::vector<TableRow>& rows, const PayloadColumns& columns,
                      table::SearchField field);

// The texts and facts of every row of a payload, unfiltered. Read-only once made, so one made on
// another thread may be read on the interface thread (and by several models) without locks.
struct PreparedSearch {
  // The rows these texts were made from (their storage, which a shared payload never moves):
  // a copy of the payload has rows of its own and makes its texts anew.
  const TableRow* made_for = nullptr;
  RowTextIndex blobs;                       // the general search
  std::array<RowTextIndex, 4> fields;       // by SearchField
  RowTextIndex products;                    // the row's products' search texts, by line
  std::vector<std::uint8_t> keeping_masks;  // empty for a table without items
  // 1 for a row of which two products have one display name (a match counts such names once);
  // the search then need not read the other rows' products. Empty for a table without items.
  std::vector<std::uint8_t> repeated_names;
};

std::shared_ptr<const PreparedSearch> prepare_search(const std::vector<TableRow>& rows,
                                                     const std::vector<QString>& headers,
                                                     const std::vector<QString>& search_blobs);

}  // namespace velkano::data::models
