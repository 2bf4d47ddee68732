#pragma once

#include "app/data/loader/payload.h"
#include "app/data/table/search_fields.h"
#include "app/data/table/text_rules.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

namespace velkano::data::models {
struct PreparedSearch;
}

// The table payload: the one form in which a table section travels from the database to the
// screen. A worker builds it already sorted and with its search texts prepared; the shell caches
// it and gives it unchanged to the table model.
namespace velkano::data::table {

using data::AdvancedSearchFields;

struct TablePayload {
  std::vector<data::TableRow> rows;              // sorted; each ends with its AdvancedSearchFields
  std::vector<QString> headers;                  // the loader's, then ADVANCED_SEARCH_HEADER
  std::vector<QString> search_blobs;             // per row: its displayed cells joined by U+0001, lower-cased
  data::TableKind kind = data::TableKind::Rows;  // as the loader set it
  // The load failed only because RU Zadar held the file at that moment: the status row is a
  // passing state, and the shell keeps what it shows and tries again.
  bool transient = false;
  // The rows' search texts and filter facts, made from the members above when the payload is
  // shared (share_table_payload); never sent, and left out of comparisons. Whoever changes a
  // copy's rows drops it.
  std::shared_ptr<const data::models::PreparedSearch> prepared;
  friend bool operator==(const TablePayload& a, const TablePayload& b) {
    return a.rows == b.rows && a.headers == b.headers && a.search_blobs == b.search_blobs && a.kind == b.kind &&
           a.transient == b.transient;
  }
};

// A payload as the pool delivers it: decoded once, then shared by whoever keeps it (the shell's
// cache, the table model) and never changed.
using SharedTablePayload = std::shared_ptr<const TablePayload>;
// The payload as the interface process keeps it: shared, never changed again, and with its
// search texts prepared on the calling thread (the pool's own thread for a worker's answer), so
// that neither the first keystroke nor the first filter spends the interface thread on them.
SharedTablePayload share_table_payload(TablePayload payload);

// What the table road asks for.
struct TableRequest {
  QString action;  // section key
  QString db_uri;  // the read-only address of the active database at the request
  int sort_column = -1;
  bool sort_descending = false;
  QDateTime now;  // dates the 14-day cut-offs; invalid: the worker's current time
};

// Loads the section and builds its payload. Fails only when the loader breaks its contract;
// database problems come back as status rows.
TablePayload compute_table_payload(const QString& action, const QString& db_uri, int sort_column = -1,
                                   bool sort_descending = false, const QDateTime& now = {});
TablePayload compute_table_payload(const TableRequest& request);

// The steps after the load: a stable sort by a displayed column (none for -1 or a column beyond
// the displayed ones; equal keys keep the loader's order in both directions), the search blobs,
// and the search fields appended to every row.
TablePayload build_table_payload(data::LoadedTable loaded, int sort_column, bool sort_descending);

// The sort key of a row's cell: table_sort_key of its text (the empty text beyond the row or
// for a hidden record).
TableSortKey table_sort_key(const data::TableRow& row, int column);

// Each row with its AdvancedSearchFields appended: cell ("Ячейка") and client id ("ID Клиента",
// any case) lower-cased, phone digits ("Телефон", else "_hidden_phone"), and the normalized
// product name ("Описание"). A header the table lacks, or a row too short, gives empty texts.
std::vector<data::TableRow> prepare_advanced_search_fields(std::vector<data::TableRow> rows,
                                                           const std::vector<QString>& headers);

}  // namespace velkano::data::table
