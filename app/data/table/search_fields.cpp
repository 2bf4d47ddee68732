/*
 * Turns a table row into the texts that searching works on: one blob of the displayed cells, and
 * four separate fields. For the fields, headers are first resolved to column indexes, with -1 for
 * a missing one, and those indexes then serve for row after row. A missing column or a short row
 * ends as an empty text instead of an error.
 */
#include "app/data/table/search_fields.h"

#include "app/data/loader/text_rules.h"
#include "app/data/table/text_rules.h"

#include <algorithm>

namespace velkano::data::table {

QString text_at(const data::TableRow& row, int column) {
  // The -1 of find_header is caught here, so callers pass its result on unchecked.
  if (column < 0 || static_cast<std::size_t>(column) >= row.size()) return {};
  return data::cell_text(row[static_cast<std::size_t>(column)]);
}

bool is_hidden_header(const QString& header) { return header.startsWith(QLatin1String("_hidden")); }

// The result doubles as a prefix length: headers A, B, _hidden_phone give 2, so cells 0 and 1 are
// the displayed ones.
int displayed_column_count(const std::vector<QString>& headers) {
  int count = 0;
  for (const QString& header : headers) count += is_hidden_header(header) ? 0 : 1;
  return count;
}

int find_header(const std::vector<QString>& headers, const QString& name) {
  const QString folded = name.toCaseFolded();
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (headers[i].toCaseFolded() == folded) return static_cast<int>(i);
  }
  return -1;
}

QString search_blob(const data::TableRow& row, int displayed) {
  // A negative count is raised to 0 before the cast; as an unsigned number it would be huge, and
  // min would pick the whole row, hidden cells included.
  const std::size_t n = std::min(row.size(), static_cast<std::size_t>(std::max(displayed, 0)));
  return search_blob_of(n, [&](std::size_t i) -> const data::TableCell& { return row[i]; });
}

AdvancedSearchColumns advanced_search_columns(const std::vector<QString>& headers) {
  AdvancedSearchColumns columns;
  columns.cell = find_header(headers, QStringLiteral("Ячейка"));
  columns.client_id = find_header(headers, QStringLiteral("ID Клиента"));
  columns.phone = find_header(headers, QStringLiteral("Телефон"));
  // The hidden column is used only when the visible header is absent; an empty cell under a
  // visible header does not fall back to it.
  if (columns.phone < 0) columns.phone = find_header(headers, QStringLiteral("_hidden_phone"));
  columns.product_name = find_header(headers, QStringLiteral("Описание"));
  return columns;
}

QString advanced_search_field(const data::TableRow& row, const AdvancedSearchColumns& columns, SearchField field) {
  switch (field) {
    case SearchField::Cell:
      return text_at(row, columns.cell).toLower();
    case SearchField::ClientId:
      return text_at(row, columns.client_id).toLower();
    case SearchField::PhoneDigits:
      return normalize_phone_digits(text_at(row, columns.phone));
    case SearchField::ProductName:
      return data::normalize_item_search(text_at(row, columns.product_name));
  }
  return {};
}

data::AdvancedSearchFields advanced_search_fields(const data::TableRow& row, const AdvancedSearchColumns& columns) {
  return {advanced_search_field(row, columns, SearchField::Cell),
          advanced_search_field(row, columns, SearchField::ClientId),
          advanced_search_field(row, columns, SearchField::PhoneDigits),
          advanced_search_field(row, columns, SearchField::ProductName)};
}

// Returns a reference into `fields`, so the result is valid only while that object lives.
const QString& field_of(const data::AdvancedSearchFields& fields, SearchField field) {
  switch (field) {
    case SearchField::Cell:
      return fields.cell;
    case SearchField::ClientId:
      return fields.client_id;
    case SearchField::PhoneDigits:
      return fields.phone_digits;
    case SearchField::ProductName:
      break;
  }
  return fields.product_name;
}

}  // namespace velkano::data::table
