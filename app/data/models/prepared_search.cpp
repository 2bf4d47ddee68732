/*
 * Turns a payload's rows into the search texts and per-row flags that the table is searched and
 * filtered by. prepare_search resolves the headers to column numbers once, then fills its indexes
 * and vectors in row order, so that entry i of each filled one belongs to rows[i]. Texts, product
 * pairs and filter variants that the row or the caller already brings are preferred; the rest is
 * made here from the row's other cells. Each index needs one end_row per row, even for a row
 * without text, or the entries of later rows would shift.
 */
#include "app/data/models/prepared_search.h"

#include "app/data/loader/text_rules.h"
#include "app/data/models/warehouse_items.h"

namespace velkano::data::models {

const TableCell* cell_at(const TableRow& row, int column) {
  // The sign is tested before the cast, since -1 as an unsigned size would be a huge number. A row
  // of 5 cells answers columns 0 to 4, and column 5 gives nullptr.
  return column >= 0 && static_cast<std::size_t>(column) < row.size() ? &row[static_cast<std::size_t>(column)]
                                                                      : nullptr;
}

const TableCell& empty_cell() {
  // Made on the first call and kept until the program ends, so the returned reference stays valid.
  static const TableCell empty{QString()};
  return empty;
}

PayloadColumns payload_columns(const std::vector<QString>& headers) {
  using table::find_header;
  PayloadColumns columns;
  const table::AdvancedSearchColumns search = table::advanced_search_columns(headers);
  columns.cell = search.cell;
  columns.client_id = search.client_id;
  columns.phone = search.phone;
  columns.name = search.product_name;
  columns.items = find_header(headers, QStringLiteral("_hidden_items"));
  columns.search_pairs = find_header(headers, QStringLiteral("_hidden_search_items"));
  columns.filter_variants = find_header(headers, QStringLiteral("_hidden_filter_variants"));
  columns.prepared_fields = find_header(headers, QString::fromLatin1(table::ADVANCED_SEARCH_HEADER));
  // Unlike the other columns, these two keep their defaults 3 and 4 when the header is absent.
  if (const int count = find_header(headers, QStringLiteral("Кол-во товаров")); count >= 0) columns.count = count;
  if (const int total = find_header(headers, QStringLiteral("Общая сумма")); total >= 0) columns.total = total;
  return columns;
}

const FilterVariant* prepared_variant(const TableRow& row, int variants_column, int mask) {
  const TableCell* cell = cell_at(row, variants_column);
  const auto* variants = cell ? cell_record<FilterVariants>(*cell) : nullptr;
  if (!variants) return nullptr;
  const auto it = variants->find(mask);
  // The result points into the record reached through the row's cell, so it must not outlive that
  // record.
  return it == variants->end() ? nullptr : &it->second;
}

std::uint8_t keeping_masks(const TableRow& row, const PayloadColumns& columns) {
  bool supplier = false;
  bool expensive = false;
  if (const TableCell* cell = cell_at(row, columns.items)) {
    const ItemsOfCell items(*cell);
    if (items.has_items()) {
      for (const WarehouseItem& item : items.items()) {
        supplier = supplier || is_selected(item, true, false);
        expensive = expensive || is_selected(item, false, true);
      }
    }
  }
  // Indexed by mask - 1, so the order here must follow the mask values. A row with only an
  // expensive good and no variants has {false, true, true}, which gives the bits 2 + 4 = 6.
  const bool selects[] = {supplier, expensive, supplier || expensive};
  std::uint8_t bits = 0;
  for (const int mask : {FILTER_SUPPLIER_RETURNS, FILTER_EXPENSIVE, FILTER_EITHER}) {
    const FilterVariant* prepared = prepared_variant(row, columns.filter_variants, mask);
    // A variant overrules the row's own items: one with no goods leaves the bit clear even if an
    // item would be selected.
    if (prepared ? !prepared->items.empty() : selects[mask - 1]) bits |= static_cast<std::uint8_t>(1u << (mask - 1));
  }
  return bits;
}

std::vector<ItemSearchPair> pairs_of_items(const TableCell& items_cell) {
  const ItemsOfCell items(items_cell);
  return items.has_items() ? item_search_pairs(items.items()) : std::vector<ItemSearchPair>{};
}

void append_products(RowTextIndex& index, const std::vector<ItemSearchPair>& products) {
  for (std::size_t p = 0; p < products.size(); ++p) {
    // Breaks stand only between products, so a line's number is its product's position: three
    // products give two breaks, and an empty search text still keeps its line.
    if (p > 0) index.append('\n');
    // A line break inside a text would split it into two products; no term holds a blank.
    index.append_line(products[p].search_text);
  }
}

bool has_repeated_names(const std::vector<ItemSearchPair>& products) {
  // Compares each product with those before it, 6 comparisons at most for 4 products; lists of
  // none or one give false.
  for (std::size_t a = 1; a < products.size(); ++a) {
    for (std::size_t b = 0; b < a; ++b) {
      if (products[a].display_name == products[b].display_name) return true;
    }
  }
  return false;
}

void fill_blob_index(RowTextIndex& index, const std::vector<TableRow>& rows, const std::vector<QString>& search_blobs,
                     int displayed) {
  // With any other count a blob can't be matched to its row, so the whole set is passed over, not
  // just the missing entries.
  if (search_blobs.size() == rows.size()) {
    index.assign(rows.size(), [&](std::size_t i) { return QStringView(search_blobs[i]); });
    return;
  }
  index.assign(rows.size(), [&](std::size_t i) { return table::search_blob(rows[i], displayed); });
}

namespace {

// Appends the row's fields `first` .. `last` (SearchField values) to `indexes[field - first]`.
void append_fields(RowTextIndex* indexes, const TableRow& row, const PayloadColumns& columns, int first, int last) {
  const TableCell* cell = cell_at(row, columns.prepared_fields);
  const auto* prepared = cell ? cell_record<AdvancedSearchFields>(*cell) : nullptr;
  const table::AdvancedSearchColumns search{columns.cell, columns.client_id, columns.phone, columns.name};
  for (int f = first; f <= last; ++f) {
    const auto field = static_cast<table::SearchField>(f);
    RowTextIndex& index = indexes[f - first];
    if (prepared) {
      index.append(QStringView(table::field_of(*prepared, field)));
    } else {
      index.append(QStringView(table::advanced_search_field(row, search, field)));
    }
    index.end_row();
  }
}

}  // namespace

void fill_field_index(RowTextIndex& index, const std::vector<TableRow>& rows, const PayloadColumns& columns,
                      table::SearchField field) {
  index.clear();
  const int f = static_cast<int>(field);
  // With f as both first and last, append_fields writes only to indexes[0], so the address of a
  // single index is enough.
  for (const TableRow& row : rows) append_fields(&index, row, columns, f, f);
}

std::shared_ptr<const PreparedSearch> prepare_search(const std::vector<TableRow>& rows,
                                                     const std::vector<QString>& headers,
                                                     const std::vector<QString>& search_blobs) {
  auto prepared = std::make_shared<PreparedSearch>();
  // Only the address is kept, which does not keep the rows alive.
  prepared->made_for = rows.data();
  const PayloadColumns columns = payload_columns(headers);
  fill_blob_index(prepared->blobs, rows, search_blobs, table::displayed_column_count(headers));
  // All four fields in one pass over the rows: each row's prepared fields are read once.
  for (const TableRow& row : rows) {
    append_fields(prepared->fields.data(), row, columns, 0, static_cast<int>(prepared->fields.size()) - 1);
  }
  // Without an items column the product name serves as the row's one product text. It is read back
  // from the field index, so the loop over the fields has to run first.
  if (columns.items < 0) {
    const RowTextIndex& names = prepared->fields[static_cast<std::size_t>(table::SearchField::ProductName)];
    prepared->products.assign(rows.size(), [&](std::size_t r) { return names.text(r); });
  } else {
    prepared->keeping_masks.reserve(rows.size());
    prepared->repeated_names.reserve(rows.size());
    // Declared outside the loop because `pairs` may point to it until the row is finished; each
    // row that needs it overwrites it.
    std::vector<ItemSearchPair> made;
    for (const TableRow& row : rows) {
      prepared->keeping_masks.push_back(keeping_masks(row, columns));
      const TableCell* pairs_cell = cell_at(row, columns.search_pairs);
      const auto* pairs = pairs_cell ? std::get_if<std::vector<ItemSearchPair>>(pairs_cell) : nullptr;
      // Only a missing cell or one of another type falls back to the items; a pairs cell with an
      // empty list is taken as it is.
      if (!pairs) {
        const TableCell* items = cell_at(row, columns.items);
        made = pairs_of_items(items ? *items : empty_cell());
        pairs = &made;
      }
      append_products(prepared->products, *pairs);
      prepared->products.end_row();
      prepared->repeated_names.push_back(has_repeated_names(*pairs) ? 1 : 0);
    }
  }
  // Counted now, so that searches only read what another thread made.
  prepared->blobs.count_bytes();
  // end_row marks the counts as stale, so counting has to follow the last row.
  for (const RowTextIndex& field : prepared->fields) field.count_bytes();
  prepared->products.count_bytes();
  return prepared;
}

}  // namespace velkano::data::models
