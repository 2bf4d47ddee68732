#pragma once

#include "app/data/db/signature.h"
#include "app/features/printing/scan_index.h"

#include <QString>
#include <QStringList>

#include <cstddef>

// The two reads of cell autoprint over RU Zadar's live database: the full lookup (every row that
// has a cell) and the targeted lookup (only the rows holding given codes). Both run on the cell
// page's database thread through the database layer's one road of consistent reads, with a
// time-out of 0 (RU Zadar never waits for them).
namespace velkano::printing {

struct CellLookupResult {
  ScanIndex index;                  // lookup key -> cell text of the row whose code column holds that key
  db::DatabaseSignature signature;  // of the live file as the index stands for it
  // The read saw one committed state of the file. A read that kept overlapping RU Zadar's commits
  // is not stable (its index is empty); only stable results are applied.
  bool stable = false;
};

// The table and the fixed columns read (no schema lookup: a missing column is an operational
// error and the read is retried).
inline constexpr char kGoodsTable[] = "goods_in_pick_dudov";
inline constexpr char kWrittenOffStatus[] = "GOODS_STATUS_WRITTEN_OFF_FROM_PICKPOINT";
inline constexpr std::size_t kTargetedBatchKeys = 120;
// Bounds on RU Zadar's data: rows read by one lookup, and the longest cell and code texts taken
// (no scan key is longer than a code; longer values cannot be meant for a label).
inline constexpr std::size_t kMaxLookupRows = 1'000'000;
inline constexpr int kMaxCellLength = 64;
inline constexpr int kMaxCodeBytes = 256;

// A lookup key: the text trimmed, its letters as they stand; may be empty, which is no key. Sticker
// texts are case-sensitive base64 ("BKgYFAwT" and "BKgYFawT" are two items), so a key matches only
// a code of the same text; a scan asks for the other spellings it may stand for itself (see
// scan_lookup_keys).
QString lookup_key(const QString& text);
// The keys trimmed, empty ones dropped, the first of each kept, order kept.
QStringList normalize_lookup_keys(const QStringList& keys);

// The targeted lookup of `keys` (batches of kTargetedBatchKeys). With no key left after
// normalizing, an empty stable result without opening the database. Rows are indexed newest
// first (by acceptance time, then row id), as the full lookup does, so that a code held by
// several rows maps to the most recently accepted one. Throws the database errors.
CellLookupResult load_pending_cells_job(const QString& db_uri, const QStringList& keys);

// The full lookup: every row with a cell that is not written off, newest first. Throws the
// database errors.
CellLookupResult load_cell_assignments_job(const QString& db_uri);

}  // namespace velkano::printing
