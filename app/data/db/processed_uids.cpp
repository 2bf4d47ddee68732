#include "app/data/db/processed_uids.h"

#include "app/data/db/connection.h"
#include "app/data/db/errors.h"
#include "app/data/db/schema.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace velkano::db {

namespace {

bool is_placeholder(const SqlValue& value) {
  if (is_null(value)) return true;
  if (!std::holds_alternative<QString>(value)) return false;
  const QString text = std::get<QString>(value).trimmed();
  return text.isEmpty() || text == QLatin1String("None") || text == QLatin1String("NULL");
}

std::vector<SqlValue> usable_candidates(const std::vector<SqlValue>& candidates) {
  std::vector<SqlValue> out;
  std::set<std::pair<std::size_t, QString>> seen;
  for (const SqlValue& value : candidates) {
    if (is_placeholder(value)) continue;
    if (seen.insert({value.index(), value_text(value)}).second) out.push_back(value);
  }
  return out;
}

// SQLite's order of stored values: numbers by value, then texts and then blobs by their bytes.
// Only a hint for binding; a wrong guess costs time, never a result.
bool sqlite_order_less(const SqlValue& a, const QByteArray& a_utf8, const SqlValue& b, const QByteArray& b_utf8) {
  auto rank = [](const SqlValue& v) {
    if (std::holds_alternative<std::int64_t>(v) || std::holds_alternative<double>(v)) return 0;
    return std::holds_alternative<QString>(v) ? 1 : 2;
  };
  const int ra = rank(a);
  const int rb = rank(b);
  if (ra != rb) return ra < rb;
  if (ra == 0) {
    auto number = [](const SqlValue& v) {
      const auto* i = std::get_if<std::int64_t>(&v);
      return i ? static_cast<long double>(*i) : static_cast<long double>(std::get<double>(v));
    };
    return number(a) < number(b);
  }
  if (ra == 1) return a_utf8 < b_utf8;
  return std::get<QByteArray>(a) < std::get<QByteArray>(b);
}

QString placeholders(std::size_t n) {
  QString out;
  out.reserve(static_cast<int>(n * 3));
  for (std::size_t i = 0; i < n; ++i) out += i ? QStringLiteral(", ?") : QStringLiteral("?");
  return out;
}

}  // namespace

QSet<QString> fetch_processed_uids(const Connection& conn, const DatabaseSchema& schema,
                                   const std::set<QString>& exclude_tables, const std::vector<SqlValue>& candidates) {
  QSet<QString> found;
  const std::vector<SqlValue> values = usable_candidates(candidates);
  if (values.empty()) return found;
  // Texts are encoded once and bound without copies; every full batch of a table and column
  // reuses one prepared statement.
  std::vector<QByteArray> utf8(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (const auto* text = std::get_if<QString>(&values[i])) utf8[i] = text->toUtf8();
  }
  // Within each batch the values are bound in the order SQLite keeps them: the engine builds a
  // b-tree of a statement's IN list, and one built in key order takes far less work. The batches
  // themselves stay as they are.
  std::vector<std::size_t> order(values.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (std::size_t start = 0; start < values.size(); start += PROCESSED_UID_BATCH) {
    const auto first = order.begin() + static_cast<std::ptrdiff_t>(start);
    const auto last = order.begin() + static_cast<std::ptrdiff_t>(std::min(values.size(), start + PROCESSED_UID_BATCH));
    std::sort(first, last, [&](std::size_t a, std::size_t b) { return sqlite_order_less(values[a], utf8[a], values[b], utf8[b]); });
  }
  for (const auto& [table, columns] : schema.tables) {
    if (exclude_tables.count(table)) continue;
    for (const QString& column : {QStringLiteral("item_uid"), QStringLiteral("goods_uid")}) {
      if (!columns.count(column)) continue;
      const QString head = QStringLiteral("SELECT %1 FROM %2 WHERE %1 IN (")
                               .arg(quote_identifier(column), quote_identifier(table));
      std::optional<Statement> full;
      for (std::size_t start = 0; start < values.size(); start += PROCESSED_UID_BATCH) {
        const std::size_t n = std::min<std::size_t>(PROCESSED_UID_BATCH, values.size() - start);
        try {
          std::optional<Statement> last;
          Statement* stmt = nullptr;
          if (n == PROCESSED_UID_BATCH) {
            if (!full) full.emplace(conn.prepare(head + placeholders(n) + QLatin1Char(')')));
            full->reset();
            stmt = &*full;
          } else {
            last.emplace(conn.prepare(head + placeholders(n) + QLatin1Char(')')));
            stmt = &*last;
          }
          for (std::size_t i = 0; i < n; ++i) {
            const int index = static_cast<int>(i) + 1;
            const std::size_t at = order[start + i];
            if (std::holds_alternative<QString>(values[at])) {
              stmt->bind_utf8_static(index, utf8[at]);
            } else {
              stmt->bind(index, values[at]);
            }
          }
          while (stmt->step()) found.insert(value_text(stmt->column(0)));
        } catch (const DatabaseError&) {
          // A failing batch is skipped; the next one is tried.
          full.reset();
        }
      }
    }
  }
  return found;
}

}  // namespace velkano::db
