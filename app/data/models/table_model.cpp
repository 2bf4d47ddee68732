/*
 * Serves table rows to Qt views through two layers of indices: a view row indexes shown_, whose
 * entry indexes rows_, whose entry names a payload row and, under a filter, its replaced cells.
 * The update_payload overloads converge on install_payload, which swaps the rows, reclassifies the
 * columns, empties the caches and rebuilds the order between one beginResetModel and
 * endResetModel. Sort ranks and display texts are made on first use, the former by current row and
 * the latter by payload row, so they go stale at different times. Whatever changes rows_ has to
 * clear the row caches before full_order() is asked for again.
 */
#include "app/data/models/table_model.h"

#include "app/data/decoding.h"
#include "app/data/loader/text_rules.h"
#include "app/data/table/search_fields.h"
#include "app/data/table/table_payload.h"
#include "app/data/table/text_rules.h"

#include <QThreadPool>

#include <numeric>

namespace velkano::data {

namespace {

const QString kMatchHeader = QStringLiteral("Найденный товар");
constexpr qsizetype kDescriptionLimit = 80;  // characters shown whole
// With the three dots the result is 80 characters, so a shortened text is never longer than the
// limit: 80 characters stay whole, 81 become 77 and "...".
constexpr qsizetype kDescriptionKept = 77;   // characters kept before "..."

using models::empty_cell;

// A hint to bring `address` into the cache; reading it later is what counts.
inline void prefetch(const void* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

int alignment() { return static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter); }

// The text shortened to `kept` characters (code points) and "...", when it has more than `limit`.
QString shortened(const QString& text, qsizetype limit, qsizetype kept) {
  if (text.size() <= limit) return text;  // never more characters than UTF-16 units
  qsizetype characters = 0;
  qsizetype cut = -1;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // The second half of a surrogate pair was counted with its first half; a lone low surrogate
    // counts as a character of its own.
    if (text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()) continue;
    // The cut is the UTF-16 offset at which character number `kept` (from 0) starts, so it never
    // splits a pair. `kept` must not exceed `limit`, or the cut would still be -1 on return. With
    // 77 and 80 it is set at the 78th character and used at the 81st.
    if (characters == kept) cut = i;
    if (++characters > limit) return text.left(cut) + QStringLiteral("...");
  }
  return text;
}

}  // namespace

// source_ points to an empty list from the start and install_payload never stores null, so the
// other methods dereference it unchecked.
HighSpeedTableModel::HighSpeedTableModel(QObject* parent)
    : QAbstractTableModel(parent), source_(std::make_shared<const Rows>()) {}

HighSpeedTableModel::~HighSpeedTableModel() = default;

// ---- Payload -------------------------------------------------------------------------------------

void HighSpeedTableModel::update_payload(Rows rows, std::vector<QString> headers,
                                         const std::vector<QString>& search_blobs, bool already_sorted) {
  update_payload(std::make_shared<const Rows>(std::move(rows)), std::move(headers), search_blobs, already_sorted);
}

void HighSpeedTableModel::update_payload(std::shared_ptr<const table::TablePayload> payload, bool already_sorted) {
  // A null payload shows as an empty table.
  if (!payload) payload = std::make_shared<const table::TablePayload>();
  // The rows share the payload's ownership, so the payload lives exactly as long as they are shown.
  std::shared_ptr<const Rows> rows(payload, &payload->rows);
  install_payload(std::move(rows), payload->headers, payload->search_blobs, already_sorted, payload->prepared);
}

void HighSpeedTableModel::update_payload(table::TablePayload payload, bool already_sorted) {
  update_payload(std::make_shared<const table::TablePayload>(std::move(payload)), already_sorted);
}

void HighSpeedTableModel::update_payload(std::shared_ptr<const Rows> rows, std::vector<QString> headers,
                                         const std::vector<QString>& search_blobs, bool already_sorted) {
  install_payload(std::move(rows), std::move(headers), search_blobs, already_sorted, nullptr);
}

void HighSpeedTableModel::install_payload(std::shared_ptr<const Rows> rows, std::vector<QString> headers,
                                          const std::vector<QString>& search_blobs, bool already_sorted,
                                          std::shared_ptr<const models::PreparedSearch> prepared) {
  // The reset opens before the first member changes, since row and column counts differ from here
  // on.
  beginResetModel();
  // The old rows are held in `previous` until the reset has ended, so freeing them is not part of
  // the swap.
  std::shared_ptr<const Rows> previous =
      std::exchange(source_, rows ? std::move(rows) : std::make_shared<const Rows>());
  headers_ = std::move(headers);
  // Computed first because the column kinds, the sort column check, the ranks and the blob index
  // below all depend on it.
  visible_column_count_ = table::displayed_column_count(headers_);
  // Texts made for other rows are never used.
  if (prepared && (prepared->made_for != source_->data() || prepared->blobs.size() != source_->size())) {
    // Without prepared texts payload_blob_index() falls back to payload_blobs_, which is then
    // filled further down.
    prepared.reset();
  }
  prepared_ = std::move(prepared);

  columns_ = models::payload_columns(headers_);
  item_match_column_enabled_ = columns_.items >= 0;

  column_kinds_.assign(static_cast<std::size_t>(visible_column_count_), ColumnKind::Plain);
  for (int c = 0; c < visible_column_count_ && c < static_cast<int>(headers_.size()); ++c) {
    const QString& header = headers_[static_cast<std::size_t>(c)];
    // A phone header matches in any case and anywhere in the text, a description header only
    // exactly.
    if (header.toCaseFolded().contains(QStringLiteral("телефон"))) {
      column_kinds_[static_cast<std::size_t>(c)] = ColumnKind::Phone;
    } else if (header == QStringLiteral("Описание")) {
      column_kinds_[static_cast<std::size_t>(c)] = ColumnKind::Description;
    }
  }

  // With 5 displayed columns a sort by column 0 to 4 survives; 5, the place of the matched-item
  // column, and higher are dropped.
  if (sort_col_ >= visible_column_count_) drop_sort_column();
  filter_mask_ = 0;
  rows_filtered_ = false;
  keeping_masks_.clear();
  filtered_blobs_.clear();
  reset_current_rows();
  clear_row_caches();
  // One empty list per displayed column; cached_display_text() sizes a list when its column is
  // first shown.
  display_cache_.assign(column_kinds_.size(), {});
  display_cached_.assign(column_kinds_.size(), {});
  for (auto& index : field_index_) index.reset();
  // A remembered input would make the same search on the new rows pass as a repeated one and
  // return old statistics.
  last_general_search_.reset();
  last_advanced_search_.reset();
  last_stats_ = {};

  payload_blobs_.clear();
  if (!prepared_) models::fill_blob_index(payload_blobs_, *source_, search_blobs, visible_column_count_);

  if (already_sorted) {
    // Recorded after the sort column may have been dropped, so the pair names the column really in
    // force. Rows sorted by column 2 descending give (2, true), which full_order() compares with
    // the sort it is asked for.
    payload_sorted_by_ = std::make_pair(sort_col_, sort_order_ == Qt::DescendingOrder);
  } else {
    payload_sorted_by_.reset();
  }
  // Comes last because full_order() reads the new rows_, the emptied ranks_ and
  // payload_sorted_by_.
  shown_ = full_order();
  endResetModel();
  release_in_background(std::move(previous));
}

void release_in_background(std::shared_ptr<const HighSpeedTableModel::Rows> rows) {
  constexpr std::size_t kFreedHere = 2000;
  // In these cases the reference simply ends with this call: 1999 rows are freed on the calling
  // thread, 2000 go to the pool. For rows that share a payload's ownership the count is that of
  // the payload, and the last release frees all of it.
  if (!rows || rows.use_count() > 1 || rows->size() < kFreedHere) return;
  // Freeing rows runs only destructors, which never throw.
  QThreadPool::globalInstance()->start([rows = std::move(rows)]() mutable { rows.reset(); });
}

void HighSpeedTableModel::reset_current_rows() {
  rows_.resize(source_->size());
  // Without a filter current row i is payload row i and has no replaced cells.
  for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i] = {static_cast<RowIndex>(i), kNone};
  replaced_cells_.clear();
}

// Caches that belong to the current rows; the filter replaces those rows.
void HighSpeedTableModel::clear_row_caches() {
  // Only what is indexed by current row goes here. display_cache_ and field_index_ are kept per
  // payload row and stay valid under a filter; install_payload resets them itself.
  end_product_search();
  ranks_.assign(static_cast<std::size_t>(visible_column_count_), std::nullopt);
  products_cache_.clear();
  product_index_.reset();
  full_order_valid_ = false;
}

void HighSpeedTableModel::end_product_search() {
  // This also takes the matched-item column out of columnCount(), so a caller must have a model
  // reset open when that column is shown.
  item_search_active_ = false;
  match_of_.clear();
  matches_.clear();
  matched_products_.clear();
  preview_cache_.clear();
}

// ---- Sorting -------------------------------------------------------------------------------------

void HighSpeedTableModel::drop_sort_column() {
  sort_col_ = -1;
  full_order_valid_ = false;
}

QString HighSpeedTableModel::_sort_value(std::size_t row, int column) const {
  // The matched-item column has no cell in the payload; its value is the preview of the current
  // search.
  if (column == match_column()) return match_preview(static_cast<RowIndex>(row));
  return cell_text(row_cell(row, column));
}

const models::ColumnRanks& HighSpeedTableModel::ranks_of(int column) const {
  // `column` must be a displayed one, as ranks_ has no slot for the matched-item column. The ranks
  // cover every current row, not just the shown ones, and know no direction, so searches and both
  // sort orders share them.
  auto& slot = ranks_[static_cast<std::size_t>(column)];
  if (!slot) {
    std::vector<table::TableSortKey> keys;
    keys.reserve(rows_.size());
    table::TableSortKeys key_of;
    // Every row's cells are an allocation of their own, so reading one column of a large table
    // waits on memory at each row: the cells a few rows ahead, and their texts, are asked for early.
    constexpr std::size_t kAhead = 16;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      // Two stages: at row 8 the cell of row 24 is asked for, and the cell of row 16, asked for at
      // row 0, is read to find its text. Reading a cell just asked for would wait on memory again.
      if (r + kAhead < rows_.size()) prefetch(&row_cell(r + kAhead, column));
      if (r + kAhead / 2 < rows_.size()) {
        if (const auto* text = std::get_if<QString>(&row_cell(r + kAhead / 2, column))) prefetch(text->constData());
      }
      keys.push_back(key_of(_sort_value(r, column)));
    }
    slot = models::rank_keys(keys);
  }
  return *slot;
}

// Every current row in sort order. A payload that came sorted by the current column and order is
// taken as it is, while no filter has replaced its rows.
const std::vector<models::RowIndex>& HighSpeedTableModel::full_order() {
  // The flag is cleared by a new sort, a dropped sort column and new current rows; a search leaves
  // it set, so clearing a search need not sort again.
  if (full_order_valid_) return full_order_;
  full_order_.resize(rows_.size());
  std::iota(full_order_.begin(), full_order_.end(), RowIndex{0});
  const bool descending = sort_order_ == Qt::DescendingOrder;
  // No sort column, or the matched-item column: every preview is empty at this point (searches
  // clear them before they gather rows), so the rows keep their order.
  const bool keeps_order = sort_col_ < 0 || sort_col_ >= visible_column_count_ ||
                           (!rows_filtered_ && payload_sorted_by_ == std::make_pair(sort_col_, descending));
  // Ranks are requested only here, so a payload that came in the right order costs no key
  // computation.
  if (!keeps_order) models::sort_by_rank(full_order_, ranks_of(sort_col_), descending);
  full_order_valid_ = true;
  return full_order_;
}

void HighSpeedTableModel::sort_shown_rows() {
  const bool descending = sort_order_ == Qt::DescendingOrder;
  // Without a sort column the shown rows stay as they are.
  if (sort_col_ < 0) return;
  if (sort_col_ < visible_column_count_) {
    models::sort_by_rank(shown_, ranks_of(sort_col_), descending);
    return;
  }
  // The matched-item column: previews change with every search, so their keys are not kept.
  std::vector<table::TableSortKey> keys;
  keys.reserve(shown_.size());
  table::TableSortKeys key_of;
  // keys[i] belongs to shown_[i], unlike the ranks, which are looked up by current row.
  for (const RowIndex row : shown_) keys.push_back(key_of(_sort_value(row, sort_col_)));
  models::sort_by_keys(shown_, keys, descending);
}

void HighSpeedTableModel::sort(int column, Qt::SortOrder order) {
  // columnCount() includes the matched-item column while it is shown, so that column can be sorted
  // by too.
  if (column < 0 || column >= columnCount()) return;
  beginResetModel();
  sort_col_ = column;
  sort_order_ = order;
  // Only the shown rows are sorted now; the order of all rows is rebuilt when full_order() is next
  // called.
  full_order_valid_ = false;
  sort_shown_rows();
  endResetModel();
}

// ---- Cells -----------------------------------------------------------------------------------------

const TableCell& HighSpeedTableModel::row_cell(std::size_t row, int column) const {
  if (row >= rows_.size() || column < 0) return empty_cell();
  const CurrentRow& current = rows_[row];
  if (current.replaced != kNone) {
    // A null result means that the filter does not replace this column, and the payload's cell is
    // used.
    if (const TableCell* cell = filtered_cell(replaced_cells_[current.replaced], column)) return *cell;
  }
  const TableRow& cells = (*source_)[current.source];
  // Rows may be shorter than the header list; a missing cell reads as empty.
  return static_cast<std::size_t>(column) < cells.size() ? cells[static_cast<std::size_t>(column)] : empty_cell();
}

std::size_t HighSpeedTableModel::row_length(std::size_t row) const {
  // The payload row's length holds under a filter too, since replaced cells take the place of
  // existing ones.
  return row < rows_.size() ? (*source_)[rows_[row].source].size() : 0;
}

const TableCell& HighSpeedTableModel::get_full_text(int row, int column) const {
  if (row < 0 || static_cast<std::size_t>(row) >= shown_.size()) return empty_cell();
  return row_cell(shown_[static_cast<std::size_t>(row)], column);
}

QString HighSpeedTableModel::matched_item_details(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= shown_.size()) return {};
  return matched_names(shown_[static_cast<std::size_t>(row)]).join(QLatin1Char('\n'));
}

QString HighSpeedTableModel::display_text(RowIndex row, int column) const {
  // column_kinds_ covers displayed columns only and is not checked here; data() rejects other
  // columns first.
  const ColumnKind kind = column_kinds_[static_cast<std::size_t>(column)];
  if (kind == ColumnKind::Plain) return cell_text(row_cell(row, column));
  return cached_display_text(row, column);
}

// Masked phones and shortened descriptions, made on first display and kept for the payload. The
// filter replaces neither column, so they are kept per payload row.
QString HighSpeedTableModel::cached_display_text(RowIndex row, int column) const {
  auto& texts = display_cache_[static_cast<std::size_t>(column)];
  auto& made = display_cached_[static_cast<std::size_t>(column)];
  if (texts.empty()) {
    texts.resize(source_->size());
    made.assign(source_->size(), 0);
  }
  const RowIndex source = rows_[row].source;
  // A separate flag is needed because an empty text is a valid result and could not mark an entry
  // as not yet made.
  if (!made[source]) {
    const QString text = cell_text(row_cell(row, column));
    texts[source] = column_kinds_[static_cast<std::size_t>(column)] == ColumnKind::Phone
                        ? mask_phone_number(text)
                        : shortened(text, kDescriptionLimit, kDescriptionKept);
    made[source] = 1;
  }
  return texts[source];
}

// ---- Qt model ---------------------------------------------------------------------------------------

int HighSpeedTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int HighSpeedTableModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return visible_column_count_ + (has_match_column() ? 1 : 0);
}

QVariant HighSpeedTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= shown_.size()) return {};
  if (role == Qt::TextAlignmentRole) return alignment();
  if (role != Qt::DisplayRole) return {};
  const int column = index.column();
  const RowIndex row = shown_[static_cast<std::size_t>(index.row())];
  // Tested before the range check, which would reject this column: its index equals
  // visible_column_count_.
  if (has_match_column() && column == match_column()) return match_preview(row);
  if (column < 0 || column >= visible_column_count_) return {};
  return display_text(row, column);
}

QVariant HighSpeedTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // The matched-item column takes the index of the first hidden header. With 5 displayed columns
  // out of 8 headers, section 5 gives this title while the column is shown, else the hidden
  // header's own text.
  if (has_match_column() && section == match_column()) return kMatchHeader;
  if (section >= 0 && static_cast<std::size_t>(section) < headers_.size())
    return headers_[static_cast<std::size_t>(section)];
  return QString();
}

QString HighSpeedTableModel::_normalize_phone_digits(QStringView value) { return table::normalize_phone_digits(value); }

QString HighSpeedTableModel::_normalize_item_search(const QString& value) { return normalize_item_search(value); }

}  // namespace velkano::data
