#pragma once

#include "app/data/db/signature.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// The work of the database change monitor, off the interface thread: the row figures of every
// table, and what changed since the last figures (new rows with their values, removed rows, new
// and vanished tables). Plain data in and out; the page turns events into log lines.
namespace velkano::developer {

struct TableFigures {
  std::int64_t count = 0;
  std::int64_t max_rowid = 0;  // 0 for an empty table
  friend bool operator==(const TableFigures&, const TableFigures&) = default;
};
using MonitorState = std::map<QString, TableFigures>;

struct MonitorSnapshot {
  MonitorState state;
  db::DatabaseSignature signature;
};

// One log line: its text as rich text (every piece from the database escaped) and its colour.
struct MonitorEvent {
  QString html;
  QString colour;
};

struct PollResult {
  std::vector<MonitorEvent> events;
  MonitorState state;
  db::DatabaseSignature signature;
};

// New rows are read at most this many per table and poll; the first kNewRowLines are logged.
inline constexpr int kNewRowLimit = 11;
inline constexpr int kNewRowLines = 10;
// A value longer than this is read only this far (it is shown cut to 80 characters anyway).
inline constexpr int kValueReadLimit = 65536;
// RU Zadar keeps its own session data there: its changes show which keys changed, never values.
inline constexpr char kPrivateTable[] = "local_storage_table";

// Opens `db_uri` read-only and reads every table's figures (a table whose query fails is left
// out); the signature is that of `path`. Throws the database error when the file cannot be read.
MonitorSnapshot snapshot_counts(const QString& db_uri, const QString& path);

// The changes since (`state`, `last`): nothing when the signature of `path` still equals `last`.
// A failure within one table skips that table for this poll; failing to open throws.
PollResult poll_changes(const QString& db_uri, const QString& path, const MonitorState& state,
                        const std::optional<db::DatabaseSignature>& last);

// The shown text of one new row: "label: value" parts joined by " · ", "(пустая запись)" for none.
// `columns` and `values` go together; for kPrivateTable only the key column is shown.
QString format_row_values(const QString& table, const std::vector<QString>& columns,
                          const std::vector<QString>& values);

// The Russian label of a table or column by its exact name, else the name.
QString monitor_label(const QString& name);

}  // namespace velkano::developer
