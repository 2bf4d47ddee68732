// Steps F and G of the section "Склад": the client's goods on the way and issued goods.
#include "app/data/loader/client_lists.h"

#include "app/data/db/connection.h"
#include "app/data/db/processed_uids.h"
#include "app/data/db/schema.h"
#include "app/data/decoding.h"
#include "app/data/local_time.h"
#include "app/data/loader/text_rules.h"
#include "app/data/vocabulary.h"

#include <sqlite3.h>

#include <limits>
#include <optional>

namespace velkano::data::loader {

namespace {

const QString kGoods = QStringLiteral("goods_in_pick_dudov");
const QString kOnWay = QStringLiteral("goods_on_way");
const QString kIssued = QStringLiteral("goods_not_in_pickpoint");

QString q(const QString& name) { return db::quote_identifier(name); }

QString bought_status(const SqlValue& value) {
  const QString word = raw_text(value).value_or(QString()).toLower();
  if (word == QLatin1String("goods_recieved") || word == QLatin1String("goods_received") ||
      word == QLatin1String("goods_courier_received")) {
    return QStringLiteral("Получен клиентом");
  }
  return vocabulary_label(STATUS_TRANSLATIONS, word).value_or(QString::fromUtf8(UNKNOWN_STATUS));
}

QString bought_date(const db::Statement& stmt, int column, LocalMinuteTexts& times) {
  static const QString unknown = QString::fromUtf8(UNKNOWN_DATE);
  const auto number = stmt.column_type(column) == SQLITE_INTEGER ? std::optional(stmt.column_int64(column))
                                                                 : whole_number(stmt.column(column));
  if (!number) return unknown;
  std::int64_t seconds = *number;
  if (seconds > 100000000000LL) seconds /= 1000;  // milliseconds; positive, so this rounds down
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000;
  if (seconds > kLimit || seconds < -kLimit) return unknown;  // beyond QDateTime's range too
  const QString text = times.of_msecs(seconds * 1000);
  return text.isEmpty() ? unknown : text;
}

}  // namespace

// Step F: the goods on the way of the active clients. Failures keep what was gathered.
std::vector<std::vector<OnWayItem>> on_way_of(const LoadContext& ctx, const ActiveClients& active,
                                              const std::vector<QString>& clients, SharedTexts& texts) {
  std::vector<std::vector<OnWayItem>> out(active.ids.size());
  const auto& cols = ctx.schema.columns(kOnWay);
  if (clients.empty() || !cols.count(QStringLiteral("buyer_sid")) || !cols.count(QStringLiteral("item_uid")))
    return out;
  try {
    QStringList select{q(QStringLiteral("buyer_sid")), q(QStringLiteral("item_uid")),
                       cols.count(QStringLiteral("info")) ? q(QStringLiteral("info")) : QStringLiteral("NULL"),
                       cols.count(QStringLiteral("price")) ? q(QStringLiteral("price")) : QStringLiteral("NULL")};
    const bool has_vendor = cols.count(QStringLiteral("vendor_code")) > 0;
    if (has_vendor) select << q(QStringLiteral("vendor_code"));
    QStringList conditions;
    std::vector<SqlValue> condition_values;
    if (cols.count(QStringLiteral("status"))) {
      conditions << q(QStringLiteral("status")) + QStringLiteral(" != ?");
      condition_values.emplace_back(QStringLiteral("GOODS_DECLINED"));
    }
    if (cols.count(QStringLiteral("status_updated"))) {
      conditions << q(QStringLiteral("status_updated")) + QStringLiteral(" >= ?");
      condition_values.emplace_back(on_way_cutoff_text(ctx.now));
    }
    // A row's item is read as it arrives; whether it counts is known once every item id has
    // been looked up.
    struct Gathered {
      QString client;
      QString uid;
      bool usable = false;
      OnWayItem item;
    };
    std::vector<Gathered> rows;
    std::vector<SqlValue> uids;
    const QString head = QStringLiteral("SELECT %1 FROM %2 WHERE ").arg(select.join(QStringLiteral(", ")), q(kOnWay));
    StatementsBySize statements(ctx.conn, [&](std::size_t n) {
      QStringList where = conditions;
      where << q(QStringLiteral("buyer_sid")) + QStringLiteral(" IN (") + placeholders(n) + QLatin1Char(')');
      return head + where.join(QStringLiteral(" AND "));
    });
    for (const auto& chunk : chunks(clients, CLIENT_PARAMETER_LIMIT)) {
      std::vector<SqlValue> params = condition_values;
      for (const QString& id : chunk) params.emplace_back(id);
      db::Statement& stmt = statements.get(chunk.size());
      stmt.bind_all(params);
      while (stmt.step()) {
        uids.push_back(stmt.column(1));
        Gathered row{raw_text(stmt, 0).value_or(QString()), db::value_text(uids.back()), false, {}};
        row.usable = usable_id(row.client);
        if (row.usable) {
          row.item = {product_name_or_unknown(stmt, 2, texts), texts.money(price_number(stmt, 3)),
                      has_vendor ? value_text(stmt, 4) : QString()};
        }
        rows.push_back(std::move(row));
      }
    }
    const QSet<QString> processed = db::fetch_processed_uids(ctx.conn, ctx.schema, {kOnWay}, uids);
    for (Gathered& row : rows) {
      if (!row.usable || processed.contains(row.uid)) continue;
      // Rows come only for the active clients asked for.
      if (const int number = active.number_of(row.client); number >= 0) {
        out[static_cast<std::size_t>(number)].push_back(std::move(row.item));
      }
    }
  } catch (const std::exception&) {
    // The lists keep what was gathered; the rows are still produced.
  }
  return out;
}

// Step G: the issued goods of the active clients, newest first. One statement over the join,
// filtered by the active clients here: asking per chunk of clients ran the whole join once per
// chunk, and a row whose client columns held active ids of two chunks came back twice.
// Failures keep what was gathered.
std::vector<std::vector<BoughtItem>> bought_of(const LoadContext& ctx, const ActiveClients& active,
                                               const QString& shk_column, const QStringList& client_columns,
                                               SharedTexts& texts) {
  std::vector<std::vector<BoughtItem>> out(active.ids.size());
  const auto& issued = ctx.schema.columns(kIssued);
  const auto& goods = ctx.schema.columns(kGoods);
  if (active.ids.empty() || !issued.count(QStringLiteral("goods_uid")) || !goods.count(QStringLiteral("item_uid")) ||
      client_columns.isEmpty()) {
    return out;
  }
  try {
    const bool has_time = issued.count(QStringLiteral("action_unix_timestamp")) > 0;
    const bool has_status = issued.count(QStringLiteral("status")) > 0;
    auto p = [&](const QString& column) {
      return column.isEmpty() || !goods.count(column) ? QStringLiteral("NULL") : QStringLiteral("p.") + q(column);
    };
    const QString time = QStringLiteral("g.") + q(QStringLiteral("action_unix_timestamp"));
    QStringList select{has_time ? time : QStringLiteral("NULL"),
                       p(QStringLiteral("info")),
                       p(QStringLiteral("price")),
                       p(shk_column),
                       has_status ? QStringLiteral("g.") + q(QStringLiteral("status")) : QStringLiteral("''"),
                       p(QStringLiteral("vendor_code"))};
    for (const QString& c : client_columns) select << QStringLiteral("p.") + q(c);
    QString sql = QStringLiteral("SELECT %1 FROM %2 g JOIN %3 p ON g.%4 = p.%5")
                      .arg(select.join(QStringLiteral(", ")), q(kIssued), q(kGoods), q(QStringLiteral("goods_uid")),
                           q(QStringLiteral("item_uid")));
    std::vector<SqlValue> params;
    if (has_status) {
      sql += QStringLiteral(" WHERE g.") + q(QStringLiteral("status")) + QStringLiteral(" != ?");
      params.emplace_back(QStringLiteral("GOODS_STATUS_WRITTEN_OFF_FROM_PICKPOINT"));
    }
    // Newest first by the normalised time: raw values mix seconds and milliseconds.
    if (has_time) sql += QStringLiteral(" ORDER BY ") + issued_time_ms_sql(time) + QStringLiteral(" DESC");
    db::Statement stmt = ctx.conn.prepare(sql);
    stmt.bind_all(params);
    const int ids_at = 6;
    const int id_count = stmt.column_count() - ids_at;
    static const QString no_shk = QString::fromUtf8(NO_SHK);
    LocalMinuteTexts times;
    ValueMemo statuses(&bought_status);
    while (stmt.step()) {
      const int client = active.number_of(first_usable_id(stmt, ids_at, id_count));
      if (client < 0) continue;
      const double price = price_number(stmt, 2);
      // A value that decodes to nothing shows "Нет ШК" only when it is empty itself.
      QString shk = smart_decode_at(stmt, 3);
      if (shk.isEmpty() && raw_text(stmt, 3).value_or(QString()).isEmpty()) shk = no_shk;
      out[static_cast<std::size_t>(client)].push_back({product_name_or_unknown(stmt, 1, texts), shk, texts.money(price),
                                                       price, bought_date(stmt, 0, times), statuses.of(stmt, 4),
                                                       value_text(stmt, 5)});
    }
  } catch (const std::exception&) {
    // The lists keep what was gathered; the rows are still produced.
  }
  return out;
}

}  // namespace velkano::data::loader
