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

// A key with the cell of its row.
struct IndexEntry {
  QString key;
  const QString* cell;
};

// The index of entries taken in order, a later entry of a key replacing an earlier one.
ScanIndex index_of(std::vector<IndexEntry>& entries) {
  ScanIndex index;
  if (entries.empty()) return index;
  index.reserve(static_cast<qsizetype>(entries.size()));
  // A key's place in the table follows from its hash; inserted in the order of their places, the
  // keys fill the table from one end to the other instead of each touching memory of its own,
  // which makes the inserts several times faster for large tables. The places are worked out as
  // QHash does (its seed, and twice its capacity as the number of places); were they different,
  // only the speed would suffer. The keys are grouped by place range (a counting sort that keeps
  // the order within a group, so the entries of one key keep theirs).
  const std::size_t places = static_cast<std::size_t>(index.capacity()) * 2;
  const std::size_t seed = QHashSeed::globalSeed();
  constexpr std::size_t kMaxGroups = 1 << 16;
  int shift = 0;
  while ((places >> shift) > kMaxGroups) ++shift;
  const std::size_t groups = (places >> shift) + 1;
  std::vector<std::uint32_t> group_of(entries.size());
  std::vector<std::uint32_t> starts(groups + 1, 0);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t place = qHash(entries[i].key, seed) & (places - 1);
    group_of[i] = static_cast<std::uint32_t>(place >> shift);
    ++starts[group_of[i] + 1];
  }
  for (std::size_t g = 1; g <= groups; ++g) starts[g] += starts[g - 1];
  std::vector<std::uint32_t> order(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) order[starts[group_of[i]]++] = static_cast<std::uint32_t>(i);
  for (const std::uint32_t i : order) index.emplace(std::move(entries[i].key), *entries[i].cell);
  return index;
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
  // Cells repeat across many rows: one shared text per distinct cell.
  std::unordered_map<std::string_view, QString> cells;
  std::size_t codes = 0;
  for (const RawRow& row : rows) {
    for (const std::uint16_t size : row.code_bytes) codes += size != 0 ? 1 : 0;
  }
  // Oldest row first: of the entries of one key, the last (the newest row's) stays in the index.
  std::vector<IndexEntry> entries;
  entries.reserve(codes);
  for (auto position = order.rbegin(); position != order.rend(); ++position) {
    const RawRow& row = rows[*position];
    const std::string_view cell_bytes = raw.cell(row);
    auto [found, added] = cells.try_emplace(cell_bytes);
    if (added) found->second = QString::fromUtf8(cell_bytes.data(), static_cast<qsizetype>(cell_bytes.size()));
    std::size_t offset = row.begin + row.cell_bytes;
    for (const std::uint16_t size : row.code_bytes) {
      if (size == 0) continue;
      QString key = key_of(raw.view(offset, size));
      offset += size;
      if (!key.isEmpty()) entries.push_back(IndexEntry{std::move(key), &found->second});
    }
  }
  return index_of(entries);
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

CellLookupResult finish(const RawRows& rows, const db::DatabaseSignature& before) {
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
  RawRows rows;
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
        if (seen.contains(statement.column_int64(0))) continue;
        if (rows.rows.size() >= kMaxLookupRows) break;
        if (read_row(statement, rows)) seen.insert(rows.rows.back().rowid);
      }
    }
  }
  return finish(rows, before);
}

CellLookupResult load_cell_assignments_job(const QString& db_uri) {
  const db::DatabaseSignature before = live_signature();
  RawRows rows;
  {
    db::ReadOnlyConnection connection = db::open_readonly_db(db_uri, 0);
    // Unordered: the rows are put newest first after the read, which costs far less than
    // SQLite's sort of the whole rows, and RU Zadar's file is not held meanwhile.
    db::Statement statement = connection.prepare(select_columns());
    while (statement.step() && rows.rows.size() < kMaxLookupRows) read_row(statement, rows);
  }
  return finish(rows, before);
}

}  // namespace velkano::printing
