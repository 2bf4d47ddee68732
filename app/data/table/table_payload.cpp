/*
 * Builds the payload of a table section: load, sort, join the search blobs, then append the search
 * fields and their header. Sorting comes first because blobs are matched to rows by position
 * alone. Rows and headers are moved from step to step, so each step must read what it needs before
 * the next takes it over. Sharing is a separate last step that adds the prepared search data and
 * makes the payload constant.
 */
#include "app/data/table/table_payload.h"

#include "app/data/loader/table_loader.h"
#include "app/data/loader/text_rules.h"
#include "app/data/models/prepared_search.h"
#include "app/data/table/search_fields.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace velkano::data::table {

namespace {

// Sorts a list of indexes by keys computed once per row, then moves the rows into that order. With
// keys b, a, a the order is 1, 2, 0 ascending and 0, 1, 2 descending.
void sort_rows(std::vector<data::TableRow>& rows, int column, bool descending) {
  std::vector<TableSortKey> keys;
  keys.reserve(rows.size());
  TableSortKeys key_of;
  for (const data::TableRow& row : rows) keys.push_back(key_of(text_at(row, column)));
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stable in both directions: descending compares the other way round instead of reversing, so
  // rows with equal keys keep the loader's order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return descending ? keys[b] < keys[a] : keys[a] < keys[b]; });
  std::vector<data::TableRow> sorted;
  sorted.reserve(rows.size());
  // Each index occurs once in the order, so no row is moved from twice.
  for (const std::size_t i : order) sorted.push_back(std::move(rows[i]));
  rows = std::move(sorted);
}

}  // namespace

TableSortKey table_sort_key(const data::TableRow& row, int column) { return table_sort_key(text_at(row, column)); }

std::vector<data::TableRow> prepare_advanced_search_fields(std::vector<data::TableRow> rows,
                                                           const std::vector<QString>& headers) {
  const AdvancedSearchColumns columns = advanced_search_columns(headers);
  for (data::TableRow& row : rows) {
    // The fields land after the row's last cell, so they line up with the header added later only
    // when the row has as many cells as headers.
    row.emplace_back(std::in_place_type<data::Boxed<AdvancedSearchFields>>, advanced_search_fields(row, columns));
  }
  return rows;
}

TablePayload build_table_payload(data::LoadedTable loaded, int sort_column, bool sort_descending) {
  const int displayed = displayed_column_count(loaded.headers);
  if (sort_column >= 0 && sort_column < displayed) {
    sort_rows(loaded.rows, sort_column, sort_descending);
  }
  TablePayload payload;
  payload.kind = loaded.kind;
  payload.transient = loaded.transient;
  payload.search_blobs.reserve(loaded.rows.size());
  // The blobs are built while the loaded rows still hold their cells; the next statement moves
  // them away.
  for (const data::TableRow& row : loaded.rows) payload.search_blobs.push_back(search_blob(row, displayed));
  payload.rows = prepare_advanced_search_fields(std::move(loaded.rows), loaded.headers);
  payload.headers = std::move(loaded.headers);
  payload.headers.push_back(QString::fromLatin1(ADVANCED_SEARCH_HEADER));
  return payload;
}

TablePayload compute_table_payload(const QString& action, const QString& db_uri, int sort_column, bool sort_descending,
                                   const QDateTime& now) {
  return build_table_payload(data::load_table_data(action, db_uri, now), sort_column, sort_descending);
}

TablePayload compute_table_payload(const TableRequest& request) {
  return compute_table_payload(request.action, request.db_uri, request.sort_column, request.sort_descending,
                               request.now);
}

SharedTablePayload share_table_payload(TablePayload payload) {
  // This must precede the move below, which empties the payload and leaves only a const one.
  payload.prepared = data::models::prepare_search(payload.rows, payload.headers, payload.search_blobs);
  return std::make_shared<const TablePayload>(std::move(payload));
}

}  // namespace velkano::data::table
