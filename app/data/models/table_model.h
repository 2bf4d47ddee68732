#pragma once

#include "app/data/loader/payload.h"
#include "app/data/models/prepared_search.h"
#include "app/data/models/row_order.h"
#include "app/data/models/row_text_index.h"
#include "app/data/table/search_fields.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace velkano::data::table {
struct TablePayload;
}

namespace velkano::data {

// What a four-field search found: `clients` and `rows` are the rows shown, `items` the matched
// products over them (every matching item counts, also several items of one name).
struct AdvancedSearchStats {
  int clients = 0;
  int items = 0;
  int rows = 0;
  friend bool operator==(const AdvancedSearchStats&, const AdvancedSearchStats&) = default;
};

// The one table model of the table sections and of the reviews table. It holds one payload (rows,
// headers, search blobs), shows its displayed columns, and sorts, searches and filters without
// asking the worker processes again. Every change of what is shown is exactly one model reset.
//
// Rows are kept by index, never copied: the payload's rows (shared with whoever else keeps the
// payload), the current rows after the warehouse filter (indices, plus the few cells the filter
// replaces) and the shown rows (indices into the current rows, in shown order). Search texts are
// precomputed per payload (a shared payload brings them made, see share_table_payload); a search
// that extends the previous text tests only the shown rows.
// data() returns texts made at most once per payload (masked phones, shortened descriptions).
//
// Thread rule: interface thread only. Payloads reach it complete, from the worker processes
// through the application shell.
class HighSpeedTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using Rows = std::vector<TableRow>;

  explicit HighSpeedTableModel(QObject* parent = nullptr);
  ~HighSpeedTableModel() override;
  Q_DISABLE_COPY_MOVE(HighSpeedTableModel)

  // Replaces the payload in one model reset: no filter, no search, caches empty; the sort column
  // survives while it is a displayed column, the sort order always. `search_blobs` are used when
  // there is exactly one per row, else made from the rows. Rows `already_sorted` by the current
  // sort column and order (the worker's) are shown in the given order, others are sorted.
  void update_payload(Rows rows, std::vector<QString> headers, const std::vector<QString>& search_blobs = {},
                      bool already_sorted = false);
  // The same for rows that someone else keeps too (the shell's payload cache): shared, not copied.
  void update_payload(std::shared_ptr<const Rows> rows, std::vector<QString> headers,
                      const std::vector<QString>& search_blobs = {}, bool already_sorted = false);
  // A worker's payload: its rows, headers and search blobs. A shared payload stays shared (the
  // model keeps it alive while it shows its rows); one given by value is moved in.
  void update_payload(std::shared_ptr<const table::TablePayload> payload, bool already_sorted = false);
  void update_payload(table::TablePayload payload, bool already_sorted = false);

  // The warehouse filters: rows with supplier returns and/or expensive goods, with their count,
  // total, items and search pairs reduced to those goods; both false shows every row with its
  // payload values. The same switches again do nothing. Ends any search (the shell re-applies it).
  void apply_warehouse_item_filter(bool supplier_only = false, bool expensive_only = false);

  // The general search: rows whose search blob contains the lower-cased text; empty shows all.
  void apply_search_filter(const QString& text);

  // The four-field search: cell and client id as lower-case parts, the phone as its last four
  // digits (any other number of digits does not filter), and product terms that must all occur in
  // one product. With product terms over a table with items, the matched-item column is shown.
  // The same input again returns the same statistics without any work.
  AdvancedSearchStats apply_advanced_search(const QString& cell_text, const QString& id_text, const QString& phone_text,
                                            const QString& item_text = {});

  // The raw cell of a shown row at a payload column, hidden cells included; the empty text
  // outside the row.
  const TableCell& get_full_text(int row, int column) const;
  // The distinct matched product names of a shown row, one per line (empty without a match).
  QString matched_item_details(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  // Re-sorts the shown rows (a search stays applied) in one reset, stably in both directions; a
  // column outside the model's columns is ignored.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  // State the application shell reads.
  int sort_col() const noexcept { return sort_col_; }  // -1: none
  Qt::SortOrder sort_order() const noexcept { return sort_order_; }
  const std::vector<QString>& headers() const noexcept { return headers_; }
  int visible_column_count() const noexcept { return visible_column_count_; }
  bool item_search_active() const noexcept { return item_search_active_; }
  bool item_match_column_enabled() const noexcept { return item_match_column_enabled_; }
  int warehouse_filter_mask() const noexcept { return filter_mask_; }
  // How many rows the last search tested: the shown rows when the input extended the previous
  // one, every current row otherwise, none for an empty input. Read by tests and benchmarks.
  std::size_t searched_row_count() const noexcept { return searched_rows_; }

  int _base_column_count() const noexcept { return visible_column_count_; }
  static QString _normalize_phone_digits(QStringView value);
  static QString _normalize_item_search(const QString& value);

 protected:
  // The value a row is sorted by in a column: the matched products' preview for the matched-item
  // column, else the row's cell text (empty beyond the row). `row` indexes the current rows (the
  // payload's rows after the warehouse filter); read them with row_cell and row_length. Keys are
  // computed once per row and column for a payload and filter, so the value must depend on the
  // row's cells only.
  virtual QString _sort_value(std::size_t row, int column) const;
  const TableCell& row_cell(std::size_t row, int column) const;
  std::size_t row_length(std::size_t row) const;

 private:
  using RowIndex = models::RowIndex;
  static constexpr std::uint32_t kNone = UINT32_MAX;

  enum class ColumnKind : std::uint8_t { Plain, Phone, Description };

  using Columns = models::PayloadColumns;

  // One row of the current rows: its payload row and, under a warehouse filter, its replaced cells.
  struct CurrentRow {
    RowIndex source = 0;
    std::uint32_t replaced = kNone;  // index into replaced_cells_
  };
  // The cells a warehouse filter replaces in a row that has them (`present`: count, total, items,
  // search pairs): the variant's count and total, and its goods and search pairs. The loader's
  // variant stays in the payload and its goods become cells on first read, since copying every
  // kept row's goods was most of a filter's time and few of them are ever read; the model's own
  // variant is moved into the cells at once.
  struct FilteredCells {
    const FilterVariant* variant = nullptr;  // the loader's variant, else none
    std::uint8_t present = 0;
    TableCell count, total;
    mutable std::optional<TableCell> items, search_pairs;
  };

  // The input of a four-field search, normalized.
  struct AdvancedKey {
    QString cell, client_id, phone;
    QStringList terms;
    bool operator==(const AdvancedKey&) const = default;
    bool is_empty() const { return cell.isEmpty() && client_id.isEmpty() && phone.isEmpty() && terms.isEmpty(); }
    bool narrows(const AdvancedKey& previous) const;
  };

  // The matched products of one current row: indices into its products, distinct names only.
  struct Match {
    std::uint32_t first = 0;
    std::uint32_t distinct = 0;
  };

  // table_model.cpp
  void reset_current_rows();
  void clear_row_caches();
  void end_product_search();
  void drop_sort_column();
  bool has_match_column() const noexcept { return item_search_active_ && item_match_column_enabled_; }
  int match_column() const noexcept { return visible_column_count_; }
  const std::vector<RowIndex>& full_order();
  const models::ColumnRanks& ranks_of(int column) const;
  void sort_shown_rows();
  QString display_text(RowIndex row, int column) const;
  QString cached_display_text(RowIndex row, int column) const;

  void install_payload(std::shared_ptr<const Rows> rows, std::vector<QString> headers,
                       const std::vector<QString>& search_blobs, bool already_sorted,
                       std::shared_ptr<const models::PreparedSearch> prepared);

  // table_model_filter.cpp
  const TableCell* filtered_cell(const FilteredCells& cells, int column) const;
  const std::vector<std::uint8_t>& keeping_masks_of_payload();
  void fill_filtered_blobs();

  // table_model_search.cpp
  const models::RowTextIndex& payload_blob_index() const noexcept {
    return prepared_ ? prepared_->blobs : payload_blobs_;
  }
  const models::RowTextIndex& current_blobs() const noexcept {
    return rows_filtered_ ? filtered_blobs_ : payload_blob_index();
  }
  const models::RowTextIndex& field_index(table::SearchField field) const;
  const models::RowTextIndex& product_index() const;
  const std::vector<ItemSearchPair>& products_of(RowIndex row) const;
  bool names_may_repeat(RowIndex row) const;
  QStringList matched_names(RowIndex row) const;
  QString match_preview(RowIndex row) const;

  // The payload.
  std::shared_ptr<const Rows> source_;
  std::vector<QString> headers_;
  int visible_column_count_ = 0;
  bool item_match_column_enabled_ = false;
  Columns columns_;
  std::vector<ColumnKind> column_kinds_;  // per displayed column
  // The payload's prepared search texts, else the model's own (blobs at once, the others on use).
  std::shared_ptr<const models::PreparedSearch> prepared_;
  models::RowTextIndex payload_blobs_;  // per payload row, without prepared texts
  // The (column, descending) the payload's own order follows, when it came sorted.
  std::optional<std::pair<int, bool>> payload_sorted_by_;

  // The current rows (after the warehouse filter) and the shown rows.
  int filter_mask_ = 0;
  bool rows_filtered_ = false;  // the filter chose rows and replaced cells (a table with items)
  std::vector<CurrentRow> rows_;
  std::vector<FilteredCells> replaced_cells_;
  std::vector<std::uint8_t> keeping_masks_;  // per payload row, once a filter was applied
  models::RowTextIndex filtered_blobs_;      // per current row, under a filter
  std::vector<RowIndex> shown_;

  // Sorting.
  int sort_col_ = -1;
  Qt::SortOrder sort_order_ = Qt::AscendingOrder;
  std::vector<RowIndex> full_order_;  // every current row in sort order
  bool full_order_valid_ = false;
  mutable std::vector<std::optional<models::ColumnRanks>> ranks_;  // per displayed column

  // Searches.
  std::optional<QString> last_general_search_;
  std::optional<AdvancedKey> last_advanced_search_;
  AdvancedSearchStats last_stats_;
  std::size_t searched_rows_ = 0;
  bool item_search_active_ = false;
  std::vector<std::uint32_t> match_of_;  // per current row: index into matches_, or kNone
  std::vector<Match> matches_;
  std::vector<std::uint32_t> matched_products_;  // product indices of every match, in turn

  // Texts computed once and kept while the payload (and filter) stays. The four-field search reads
  // contiguous copies of its fields, made on first use: cell, client id, phone digits and product
  // name per payload row, and per current row its products' search texts joined by line breaks
  // (the product name field in a table without items).
  mutable std::array<std::optional<models::RowTextIndex>, 4> field_index_;  // by SearchField
  mutable std::optional<models::RowTextIndex> product_index_;
  mutable std::vector<std::optional<std::vector<ItemSearchPair>>> products_cache_;  // per current row
  mutable std::vector<std::vector<QString>> display_cache_;                         // per displayed column
  mutable std::vector<std::vector<std::uint8_t>> display_cached_;
  mutable std::unordered_map<RowIndex, QString> preview_cache_;  // per current row, this search
};

// Frees rows on the global thread pool when the caller held the last reference: a large payload's
// thousands of nested lists take tens of milliseconds to free, which the interface thread must
// not spend. Smaller or still shared rows are let go here.
void release_in_background(std::shared_ptr<const HighSpeedTableModel::Rows> rows);

}  // namespace velkano::data
