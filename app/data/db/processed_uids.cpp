#include "app/data/db/processed_uids.h"

#include "app/data/db/connection.h"
#include "app/data/db/errors.h"
#include "app/data/db/schema.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

namespace velkano::db {

namespace {

bool is_placeholder(const SqlValue& value) {
  if (is_null(value)) return true;
  if (!std::holds_alternative<QString>(value)) return false;
  const QString text = std::get<QString>(value).trimmed();
  return text.isEmpty() || text == QLatin1String("None") || text == QLatin1String("NULL");
}

// The usable candidates without repeats, in the order SQLite keeps such values in an index:
// numbers, then texts by their UTF-8 bytes, then blobs. The engine builds a b-tree of each
// statement's IN list, which takes far less work from values in key order, and each batch then
// seeks one narrow stretch of every index. Which batch a candidate goes to changes nothing in
// the result.
struct Candidates {
  std::vector<SqlValue> others;    // numbers, then blobs
  std::vector<std::string> texts;  // UTF-8
  std::size_t size() const { return others.size() + texts.size(); }
};

Candidates usable_candidates(const std::vector<SqlValue>& candidates) {
  Candidates out;
  std::set<std::pair<std::size_t, QString>> seen_others;
  std::vector<SqlValue> numbers, blobs;
  for (const SqlValue& value : candidates) {
    if (is_placeholder(value)) continue;
    if (const auto* text = std::get_if<QString>(&value)) {
      const QByteArray utf8 = text->toUtf8();
      out.texts.emplace_back(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    } else if (seen_others.insert({value.index(), value_text(value)}).second) {
      (std::holds_alternative<QByteArray>(value) ? blobs : numbers).push_back(value);
    }
  }
  auto number = [](const SqlValue& v) {
    const auto* i = std::get_if<std::int64_t>(&v);
    return i ? static_cast<long double>(*i) : static_cast<long double>(std::get<double>(v));
  };
  std::sort(numbers.begin(), numbers.end(),
            [&](const SqlValue& a, const SqlValue& b) { return number(a) < number(b); });
  std::sort(blobs.begin(), blobs.end(),
            [](const SqlValue& a, const SqlValue& b) { return std::get<QByteArray>(a) < std::get<QByteArray>(b); });
  // Texts: repeats removed by their bytes, after sorting.
  std::sort(out.texts.begin(), out.texts.end());
  out.texts.erase(std::unique(out.texts.begin(), out.texts.end()), out.texts.end());
  out.others = std::move(numbers);
  std::move(blobs.begin(), blobs.end(), std::back_inserter(out.others));
  return out;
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
  const Candidates values = usable_candidates(candidates);
  if (values.size() == 0) return found;
  // Binding order: numbers, texts, blobs.
  const std::size_t numbers =
      static_cast<std::size_t>(std::count_if(values.others.begin(), values.others.end(),
                                             [](const SqlValue& v) { return !std::holds_alternative<QByteArray>(v); }));
  auto bind = [&](Statement& stmt, int index, std::size_t at) {
    if (at < numbers) return stmt.bind(index, values.others[at]);
    if (at < numbers + values.texts.size()) return stmt.bind_utf8_static(index, values.texts[at - numbers]);
    stmt.bind(index, values.others[at - values.texts.size()]);
  };
  // Texts are bound without copies; every full batch of a table and column reuses one prepared
  // statement.
  for (const auto& [table, columns] : schema.tables) {
    if (exclude_tables.count(table)) continue;
    for (const QString& column : {QStringLiteral("item_uid"), QStringLiteral("goods_uid")}) {
      if (!columns.count(column)) continue;
      const QString head =
          QStringLiteral("SELECT %1 FROM %2 WHERE %1 IN (").arg(quote_identifier(column), quote_identifier(table));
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
          for (std::size_t i = 0; i < n; ++i) bind(*stmt, static_cast<int>(i) + 1, start + i);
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
