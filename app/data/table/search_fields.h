#pragma once

#include "app/data/loader/payload.h"

#include <QString>

#include <vector>

// The search texts of a table's rows, made alike by the payload builder of the worker and by the
// table model for rows that come without them.
namespace velkano::data::table {

// The header of the prepared search fields that the worker appends to every row.
inline constexpr char ADVANCED_SEARCH_HEADER[] = "_hidden_advanced_search";
// Between the displayed cells of a search blob.
inline constexpr char16_t SEARCH_BLOB_SEPARATOR = u'\u0001';

// True for a header that is never displayed (it begins with "_hidden").
bool is_hidden_header(const QString& header);
// The number of headers that are displayed; hidden headers follow every displayed one.
int displayed_column_count(const std::vector<QString>& headers);

// The index of the first header equal to `name` after Unicode case folding; -1 when none.
int find_header(const std::vector<QString>& headers, const QString& name);

// The display text of the row's cell in `column`; empty when the row has none.
QString text_at(const data::TableRow& row, int column);

// A row's search blob: its first `displayed` cells as texts, joined by U+0001, lower-cased.
QString search_blob(const data::TableRow& row, int displayed);
// The same of `count` cells that `cell_at(i)` gives.
template <typename CellAt>
QString search_blob_of(std::size_t count, CellAt&& cell_at) {
  qsizetype length = count > 0 ? static_cast<qsizetype>(count) - 1 : 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (const auto* text = std::get_if<QString>(&cell_at(i))) length += text->size();
  }
  QString blob;
  blob.reserve(length);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) blob += QChar(SEARCH_BLOB_SEPARATOR);
    if (const auto* text = std::get_if<QString>(&cell_at(i))) blob += *text;
  }
  return std::move(blob).toLower();  // lower-cased in place
}

// Where the four search fields of a row come from (-1: the table lacks the column).
struct AdvancedSearchColumns {
  int cell = -1;          // "Ячейка"
  int client_id = -1;     // "ID Клиента"
  int phone = -1;         // "Телефон", else "_hidden_phone"
  int product_name = -1;  // "Описание"
};
AdvancedSearchColumns advanced_search_columns(const std::vector<QString>& headers);

// The cell and client id lower-cased, the phone's digits, the normalized product name; a column
// that the table lacks or the row is too short for gives the empty text.
data::AdvancedSearchFields advanced_search_fields(const data::TableRow& row, const AdvancedSearchColumns& columns);

// One of those fields alone.
enum class SearchField { Cell, ClientId, PhoneDigits, ProductName };
QString advanced_search_field(const data::TableRow& row, const AdvancedSearchColumns& columns, SearchField field);
// The field of prepared fields.
const QString& field_of(const data::AdvancedSearchFields& fields, SearchField field);

}  // namespace velkano::data::table
