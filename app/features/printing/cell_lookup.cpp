#include "app/features/printing/cell_lookup.h"

#include "app/config/config.h"
#include "app/data/db/consistent_read.h"
#include "app/data/db/errors.h"
#include "app/data/db/readonly_uri.h"

#include <sqlite3.h>

#include <QSet>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velkano::printing {

namespace {

constexpr std::array<const char*, 6> kCodeColumns = {
    "scanned_code", "encoded_scanned_code", "barcode", "ext_barcode", "shk_code", "item_uid"};

// One row as read: the live file stays open only while the rows are copied, so the reading loop
// keeps the row's texts as raw bytes in one buffer; keys, cells and the order are made once the
// statement has ended.
struct RawRow {
  std::int64_t rowid = 0;
  std::size_t begin = 0;  // offset of the cell's bytes in RawRows::bytes; the code texts follow
  std::uint16_t cell_bytes = 0;
  std::array<std::uint16_t, 6> code_bytes{};  // 0: no key (not a text, empty or over-long)
  int time_kind = 0;                          // 0 NULL, 1 number, 2 text, 3 blob
  double time_number = 0;
  std::size_t time_begin = 0;  // a text or blob time's bytes in RawRows::bytes
  std::size_t time_bytes = 0;
};

struct RawRows {
  std::vector<RawRow> rows;
  std::string bytes;

  std::string_view view(std::size_t begin, std::size_t size) const { return {bytes.data() + begin, size}; }
  std::string_view cell(const RawRow& row) const { return view(row.begin, row.cell_bytes); }
  std::string_view time_bytes(const RawRow& row) const { return view(row.time_begin, row.time_bytes); }
};

// The acceptance time as SQLite orders it: NULL below numbers below texts below blobs; numbers by
// value, texts and blobs by their bytes.
bool time_less(const RawRows& rows, const RawRow& a, const RawRow& b) {
  if (a.time_kind != b.time_kind) return a.time_kind < b.time_kind;
  if (a.time_kind == 0) return false;
  if (a.time_kind == 1) return a.time_number < b.time_number;
  return rows.time_bytes(a) < rows.time_bytes(b);
}

// Newest first: acceptance time descending as SQLite orders it, then the later row.
bool newer_first(const RawRows& rows, const RawRow& a, const RawRow& b) {
  if (time_less(rows, b, a)) return true;
  if (time_less(rows, a, b)) return false;
  return a.rowid > b.rowid;
}

QString select_columns() {
  QString sql = QStringLiteral("SELECT rowid, CAST(cell AS TEXT)");
  for (const char* column : kCodeColumns) sql += QStringLiteral(", CAST(%1 AS TEXT)").arg(QLatin1String(column));
  sql += QStringLiteral(", acceptance_unix_timestamp FROM %1 WHERE cell IS NOT NULL AND COALESCE(status, '') != '%2'")
             .arg(QLatin1String(kGoodsTable), QLatin1String(kWrittenOffStatus));
  return sql;
}

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The lookup key of a stored text, written over `key`. Codes are ASCII in practice and are
// trimmed on their bytes; any other text takes the general road.
void key_of(std::string_view bytes, std::u16string& key) {
  key.clear();
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      const QString trimmed = lookup_key(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
      key.assign(reinterpret_cast<const char16_t*>(trimmed.utf16()), static_cast<std::size_t>(trimmed.size()));
      return;
    }
  }
  while (!bytes.empty() && ascii_space(bytes.front())) bytes.remove_prefix(1);
  while (!bytes.empty() && ascii_space(bytes.back())) bytes.remove_suffix(1);
  for (char c : bytes) key.push_back(static_cast<char16_t>(c));
}

qsizetype code_points(const QString& text) {
  qsizetype n = 0;
  for (const QChar c : text) {
    if (!c.isLowSurrogate()) ++n;
  }
  return n;
}

// A cell that can be on a label: a text of at most kMaxCellLength code points.
bool cell_fits(std::string_view cell) {
  // A code point takes one to four UTF-8 bytes: only texts between the two bounds need counting.
  if (cell.size() > static_cast<std::size_t>(kMaxCellLength) * 4) return false;
  if (cell.size() <= static_cast<std::size_t>(kMaxCellLength)) return true;
  return code_points(QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()))) <= kMaxCellLength;
}

// Copies one row of select_columns(); false for a row that cannot be a label (no text cell, or an
// over-long one), which leaves `rows` as it was.
bool read_row(const db::Statement& statement, RawRows& rows) {
  if (statement.column_type(1) != SQLITE_TEXT) return false;
  const std::string_view cell = statement.column_utf8(1);
  if (!cell_fits(cell)) return false;
  RawRow row;
  row.rowid = statement.column_int64(0);
  row.begin = rows.bytes.size();
  row.cell_bytes = static_cast<std::uint16_t>(cell.size());
  rows.bytes.append(cell);
  for (std::size_t i = 0; i < kCodeColumns.size(); ++i) {
    const int column = static_cast<int>(i) + 2;
    if (statement.column_type(column) != SQLITE_TEXT) continue;
    const std::string_view bytes = statement.column_utf8(column);
    if (bytes.size() > static_cast<std::size_t>(kMaxCodeBytes)) continue;
    row.code_bytes[i] = static_cast<std::uint16_t>(bytes.size());
    rows.bytes.append(bytes);
  }
  const int time_column = 2 + static_cast<int>(kCodeColumns.size());
  switch (statement.column_type(time_column)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      row.time_kind = 1;
      row.time_number = statement.column_double(time_column);
      break;
    case SQLITE_TEXT: {
      const std::string_view text = statement.column_utf8(time_column);
      row.time_kind = 2;
      row.time_begin = rows.bytes.size();
      row.time_bytes = text.size();
      rows.bytes.append(text);
      break;
    }
    case SQLITE_BLOB: {
      const auto* data = static_cast<const char*>(sqlite3_column_blob(statement.handle(), time_column));
      const int size = sqlite3_column_bytes(statement.handle(), time_column);
      row.time_kind = 3;
      row.time_begin = rows.bytes.size();
      if (data != nullptr && size > 0) {
        row.time_bytes = static_cast<std::size_t>(size);
        rows.bytes.append(data, row.time_bytes);
      }
      break;
    }
    default:
      break;
  }
  rows.rows.push_back(row);
  return true;
}

// The index of the rows taken newest first: the first row that gives a key keeps it. Runs after
// the statement has ended.
ScanIndex build_index(const RawRows& raw) {
  const std::vector<RawRow>& rows = raw.rows;
  // Positions are sorted, not the rows.
  std::vector<std::uint32_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return newer_first(raw, rows[a], rows[b]); });
  std::size_t codes = 0;
  std::size_t letters = 0;
  for (const RawRow& row : rows) {
    for (const std::uint16_t size : row.code_bytes) {
      codes += size != 0 ? 1 : 0;
      letters += size;  // a text has no more UTF-16 letters than UTF-8 bytes
    }
  }
  ScanIndex::Builder index(codes, letters);
  // Cells repeat across many rows: each distinct cell is held once.
  std::unordered_map<std::string_view, std::uint32_t> cells;
  std::u16string key;
  for (const std::uint32_t position : order) {
    const RawRow& row = rows[position];
    const std::string_view cell_bytes = raw.cell(row);
    auto [found, added] = cells.try_emplace(cell_bytes);
    if (added) {
      found->second = index.add_cell(QString::fromUtf8(cell_bytes.data(), static_cast<qsizetype>(cell_bytes.size())));
    }
    std::size_t offset = row.begin + row.cell_bytes;
    for (const std::uint16_t size : row.code_bytes) {
      if (size == 0) continue;
      key_of(raw.view(offset, size), key);
      offset += size;
      index.add_if_absent(QStringView(key.data(), static_cast<qsizetype>(key.size())), found->second);
    }
  }
  return index.finish();
}

db::DatabaseSignature live_signature() { return db::database_signature(config::DB_PATH()); }

// The rows of the last lookup on this thread, kept between lookups: their memory is already the
// program's when the next read copies rows into it, so the read does not wait for the system to
// hand out fresh pages while it holds RU Zadar's file. Kept up to this size (a point's whole table
// takes a few megabytes); the rows of a larger read are let go after it.
constexpr std::size_t kKeptRowBytes = std::size_t{64} << 20;

RawRows& reused_rows() {
  thread_local RawRows rows;
  rows.rows.clear();
  rows.bytes.clear();
  return rows;
}

void clear(RawRows& rows) {
  rows.rows.clear();
  rows.bytes.clear();
}

// Reads through the database layer's one road with a time-out of 0 (RU Zadar never waits for a
// lookup). A read that kept overlapping RU Zadar's commits is an unstable result: the page looks
// again by its own rules.
CellLookupResult read_lookup(const QString& db_uri, RawRows& rows,
                             const std::function<void(const db::ReadOnlyConnection&)>& read) {
  CellLookupResult result;
  db::ReadReport report;
  try {
    db::consistent_read_with(
        db_uri, db::ReadOptions{0},
        [&](const db::ReadOnlyConnection& connection) {
          clear(rows);
          read(connection);
        },
        &report);
  } catch (const db::DatabaseError& error) {
    if (!db::is_changed_read(error)) throw;
    clear(rows);
    result.signature = live_signature();
    return result;
  }
  result.signature = report.signature;
  result.stable = true;
  result.index = build_index(rows);
  if (rows.bytes.capacity() + rows.rows.capacity() * sizeof(RawRow) > kKeptRowBytes) rows = RawRows{};
  return result;
}

}  // namespace

QString lookup_key(const QString& text) { return text.trimmed(); }

QStringList normalize_lookup_keys(const QStringList& keys) {
  QStringList out;
  QSet<QString> seen;
  for (const QString& raw : keys) {
    const QString key = lookup_key(raw);
    if (key.isEmpty() || seen.contains(key)) continue;
    seen.insert(key);
    out.push_back(key);
  }
  return out;
}

CellLookupResult load_pending_cells_job(const QString& db_uri, const QStringList& raw_keys) {
  const QStringList keys = normalize_lookup_keys(raw_keys);
  RawRows& rows = reused_rows();
  if (keys.isEmpty()) {
    CellLookupResult result;
    result.signature = live_signature();
    result.stable = true;
    return result;
  }
  return read_lookup(db_uri, rows, [&](const db::ReadOnlyConnection& connection) {
    QSet<std::int64_t> seen;
    for (qsizetype start = 0; start < keys.size(); start += static_cast<qsizetype>(kTargetedBatchKeys)) {
      const qsizetype count = std::min<qsizetype>(static_cast<qsizetype>(kTargetedBatchKeys), keys.size() - start);
      QString marks = QStringLiteral("?");
      for (qsizetype i = 1; i < count; ++i) marks += QStringLiteral(",?");
      QStringList conditions;
      for (const char* column : kCodeColumns) {
        conditions << QStringLiteral("CAST(%1 AS TEXT) IN (%2)").arg(QLatin1String(column), marks);
      }
      db::Statement statement = connection.prepare(select_columns() + QStringLiteral(" AND (") +
                                                   conditions.join(QStringLiteral(" OR ")) + QLatin1Char(')'));
      std::vector<QByteArray> utf8;
      utf8.reserve(static_cast<std::size_t>(count));
      for (qsizetype i = 0; i < count; ++i) utf8.push_back(keys[start + i].toUtf8());
      int parameter = 1;
      for (std::size_t column = 0; column < kCodeColumns.size(); ++column) {
        for (const QByteArray& key : utf8) statement.bind_utf8_static(parameter++, key);
      }
      while (statement.step()) {
        if (seen.contains(statement.column_int64(0))) continue;
        if (rows.rows.size() >= kMaxLookupRows) break;
        if (read_row(statement, rows)) seen.insert(rows.rows.back().rowid);
      }
    }
  });
}

CellLookupResult load_cell_assignments_job(const QString& db_uri) {
  RawRows& rows = reused_rows();
  return read_lookup(db_uri, rows, [&](const db::ReadOnlyConnection& connection) {
    // Unordered: the rows are put newest first after the read, which costs far less than
    // SQLite's sort of the whole rows, and RU Zadar's file is not held meanwhile.
    db::Statement statement = connection.prepare(select_columns());
    while (statement.step() && rows.rows.size() < kMaxLookupRows) read_row(statement, rows);
  });
}

}  // namespace velkano::printing
