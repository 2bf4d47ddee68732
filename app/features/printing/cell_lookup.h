#pragma once

#include "app/data/db/signature.h"
#include "app/features/printing/scan_index.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>

// The two reads of cell autoprint over RU Zadar's live database: the full lookup (every row that
// has a cell) and the targeted lookup (only the rows holding given codes). Both run on the cell
// page's database thread, open the live file with a time-out of 0 (RU Zadar never waits for
// them), and report whether the file stayed the same during the read.
namespace velkano::printing {

struct CellLookupResult {
  ScanIndex index;                  // lookup key -> cell text of the row whose code column holds that key
  db::DatabaseSignature signature;  // of the live file, taken after the read
  // The signature before the read equals the one after it, and RU Zadar's rollback journal is
  // empty after the read. Only stable results are applied.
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

// A lookup key: trimmed and case-folded the way SQLite's lower() folds (ASCII only); may be
// empty, which is no key.
QString lookup_key(const QString& text);
// The keys trimmed and folded, empty ones dropped, the first of each kept, order kept.
QStringList normalize_lookup_keys(const QStringList& keys);

// The targeted lookup of `keys` (batches of kTargetedBatchKeys). With no key left after
// normalizing, an empty stable result without opening the database. Rows are indexed newest
// first (by acceptance time, then row id), as the full lookup does, so that a code held by
// several rows maps to the most recently accepted one. Throws the database errors.
CellLookupResult load_pending_cells_job(const QString& db_uri, const QStringList& keys);

// The full lookup: every row with a cell that is not written off, newest first. Throws the
// database errors.
CellLookupResult load_cell_assignments_job(const QString& db_uri);

// A seam for tests and benchmarks: called on the database thread after every lookup's read, once
// its connection to the live file has closed and before the signature is taken again and the
// index is built (a test changes the file there to make the read unstable; the benchmark takes
// the time the file was held). Empty by default; set before lookups run.
void set_after_read_hook(std::function<void()> hook);

}  // namespace velkano::printing
