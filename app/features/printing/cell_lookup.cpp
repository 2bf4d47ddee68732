#include "app/features/printing/cell_lookup.h"

#include "app/config/config.h"
#include "app/data/db/readonly_db.h"
#include "app/data/db/readonly_uri.h"

#include <sqlite3.h>

#include <QSet>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace velkano::printing {

namespace {

constexpr std::array<const char*, 6> kCodeColumns = {
    "scanned_code", "encoded_scanned_code", "barcode", "ext_barcode", "shk_code", "item_uid"};

// The acceptance time as SQLite orders it: NULL below numbers below texts below blobs; numbers by
// value, texts and blobs by their bytes.
struct SortTime {
  int kind = 0;  // 0 NULL, 1 number, 2 text, 3 blob
  double number = 0;
  std::string bytes;
};

bool time_less(const SortTime& a, const SortTime& b) {
  if (a.kind != b.kind) return a.kind < b.kind;
  if (a.kind == 1) return a.number < b.number;
  return a.bytes < b.bytes;
}

struct FoundRow {
  std::int64_t rowid = 0;
  QString cell;
  std::array<QString, 6> keys;  // the code columns' lookup keys (empty: none)
  SortTime accepted;
};

// Newest first: acceptance time descending as SQLite orders it, then the later row.
bool newer_first(const FoundRow& a, const FoundRow& b) {
  if (time_less(b.accepted, a.accepted)) return true;
  if (time_less(a.accepted, b.accepted)) return false;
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

// The lookup key of a stored text. Codes are ASCII in practice and are folded on their bytes;
// any other text takes the general road.
QString key_of(std::string_view bytes) {
  bool ascii = true;
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (!ascii) return lookup_key(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
  while (!bytes.empty() && ascii_space(bytes.front())) bytes.remove_prefix(1);
  while (!bytes.empty() && ascii_space(bytes.back())) bytes.remove_suffix(1);
  QString key(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* out = key.data();
  for (char c : bytes) *out++ = QLatin1Char(c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c);
  return key;
}

qsizetype code_points(const QString& text) {
  qsizetype n = 0;
  for (const QChar c : text) {
    if (!c.isLowSurrogate()) ++n;
  }
  return n;
}

// Reads one row of select_columns(); false for a row that cannot be a label (an over-long cell).
bool read_row(const db::Statement& statement, FoundRow& row) {
  row.rowid = statement.column_int64(0);
  if (statement.column_type(1) != SQLITE_TEXT) return false;
  const std::string_view cell = statement.column_utf8(1);
  // A code point takes one to four UTF-8 bytes: only texts between the two bounds need counting.
  if (cell.size() > static_cast<std::size_t>(kMaxCellLength) * 4) return false;
  row.cell = QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()));
  if (cell.size() > static_cast<std::size_t>(kMaxCellLength) && code_points(row.cell) > kMaxCellLength) return false;
  for (std::size_t i = 0; i < kCodeColumns.size(); ++i) {
    const int column = static_cast<int>(i) + 2;
    row.keys[i].clear();
    if (statement.column_type(column) != SQLITE_TEXT) continue;
    const std::string_view bytes = statement.column_utf8(column);
    if (bytes.size() <= static_cast<std::size_t>(kMaxCodeBytes)) row.keys[i] = key_of(bytes);
  }
  const int time_column = 2 + static_cast<int>(kCodeColumns.size());
  switch (statement.column_type(time_column)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      row.accepted = {1, statement.column_double(time_column), {}};
      break;
    case SQLITE_TEXT:
      row.accepted = {2, 0, std::string(statement.column_utf8(time_column))};
      break;
    case SQLITE_BLOB: {
      const auto* data = static_cast<const char*>(sqlite3_column_blob(statement.handle(), time_column));
      const int size = sqlite3_column_bytes(statement.handle(), time_column);
      row.accepted = {3, 0,
                      std::string(data != nullptr ? data : "", data != nullptr ? static_cast<std::size_t>(size) : 0)};
      break;
    }
    default:
      row.accepted = {};
  }
  return true;
}

// The index of rows ordered newest first: the first row that gives a key keeps it.
ScanIndex build_index(std::vector<FoundRow>& rows) {
  // Positions are sorted, not the rows: a row holds eight texts.
  std::vector<std::uint32_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&rows](std::uint32_t a, std::uint32_t b) { return newer_first(rows[a], rows[b]); });
  ScanIndex index;
  index.reserve(static_cast<qsizetype>(rows.size() * 2));
  for (const std::uint32_t position : order) {
    const FoundRow& row = rows[position];
    for (const QString& key : row.keys) {
      if (!key.isEmpty() && !index.contains(key)) index.insert(key, row.cell);
    }
  }
  return index;
}

db::DatabaseSignature live_signature() { return db::database_signature(config::DB_PATH()); }

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}

std::function<void()>& after_read_hook() {
  static std::function<void()> hook;
  return hook;
}

void run_after_read_hook() {
  std::function<void()> hook;
  {
    std::lock_guard lock(hook_mutex());
    hook = after_read_hook();
  }
  if (hook) hook();
}

CellLookupResult finish(std::vector<FoundRow>& rows, const db::DatabaseSignature& before) {
  run_after_read_hook();
  CellLookupResult result;
  result.signature = live_signature();
  result.stable = before == result.signature && !db::live_database_write_in_progress();
  result.index = build_index(rows);
  return result;
}

}  // namespace

void set_after_read_hook(std::function<void()> hook) {
  std::lock_guard lock(hook_mutex());
  after_read_hook() = std::move(hook);
}

QString lookup_key(const QString& text) {
  QString key = text.trimmed();
  for (QChar& c : key) {
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + ('a' - 'A'));
  }
  return key;
}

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
  const db::DatabaseSignature before = live_signature();
  std::vector<FoundRow> rows;
  if (keys.isEmpty()) return finish(rows, before);
  {
    db::ReadOnlyConnection connection = db::open_readonly_db(db_uri, 0);
    QSet<std::int64_t> seen;
    for (qsizetype start = 0; start < keys.size(); start += static_cast<qsizetype>(kTargetedBatchKeys)) {
      const qsizetype count = std::min<qsizetype>(static_cast<qsizetype>(kTargetedBatchKeys), keys.size() - start);
      QString marks = QStringLiteral("?");
      for (qsizetype i = 1; i < count; ++i) marks += QStringLiteral(",?");
      QStringList conditions;
      for (const char* column : kCodeColumns) {
        conditions << QStringLiteral("lower(CAST(%1 AS TEXT)) IN (%2)").arg(QLatin1String(column), marks);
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
        FoundRow row;
        if (!read_row(statement, row) || seen.contains(row.rowid)) continue;
        if (rows.size() >= kMaxLookupRows) break;
        seen.insert(row.rowid);
        rows.push_back(std::move(row));
      }
    }
  }
  return finish(rows, before);
}

CellLookupResult load_cell_assignments_job(const QString& db_uri) {
  const db::DatabaseSignature before = live_signature();
  std::vector<FoundRow> rows;
  {
    db::ReadOnlyConnection connection = db::open_readonly_db(db_uri, 0);
    // Unordered: the rows are put newest first here, which costs far less than SQLite's sort of
    // the whole rows.
    db::Statement statement = connection.prepare(select_columns());
    while (statement.step() && rows.size() < kMaxLookupRows) {
      FoundRow row;
      if (read_row(statement, row)) rows.push_back(std::move(row));
    }
  }
  return finish(rows, before);
}

}  // namespace velkano::printing
