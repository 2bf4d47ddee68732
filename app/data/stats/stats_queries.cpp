/*
 * Counts and sums a pickup point's goods from a SQLite database, groups deliveries by local day,
 * and carries both results across a process boundary as CBOR. Each query function runs inside one
 * consistent read; the schema is looked up first, and a part whose required tables or columns are
 * missing is skipped or replaced by a constant in the SQL. The statistics helpers fill one shared
 * result, each writing its own fields. The CBOR writers and readers agree by position alone, so a
 * change to one side needs the same change on the other. Readers throw on a malformed answer.
 */
#include "app/data/stats/stats_queries.h"

#include "app/data/cbor_integer.h"
#include "app/data/db/processed_uids.h"
#include "app/data/db/consistent_read.h"
#include "app/data/db/schema.h"
#include "app/data/json_limits.h"

#include <QCborArray>
#include <QCborMap>
#include <QDateTime>

#include <cmath>
#include <stdexcept>
#include <string>

namespace velkano::data::stats {

namespace {

using db::quote_identifier;
using db::SqlValue;

// Table names are looked up in the schema before use and go into the SQL through quote_identifier,
// since a bound parameter cannot stand for a table.
const QString kInPoint = QStringLiteral("goods_in_pick_dudov");
const QString kOnWay = QStringLiteral("goods_on_way");
const QString kIssued = QStringLiteral("goods_not_in_pickpoint");

// Reads an integer cell; a real loses its fraction (2.9 gives 2), and NULL, text and non-finite
// reals give 0.
std::int64_t int_of(const SqlValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
  if (const auto* d = std::get_if<double>(&value)) return std::isfinite(*d) ? static_cast<std::int64_t>(*d) : 0;
  return 0;
}

// Unlike price_number, this reads no text: it serves the TOTAL columns, which are numeric, and
// turns anything else into 0.
double real_of(const SqlValue& value) {
  if (const auto* d = std::get_if<double>(&value)) return std::isfinite(*d) ? *d : 0.0;
  if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
  return 0.0;
}

// A price of the goods on the way as a number: integers and reals as they are, a text that reads
// as a number as that number; anything else (including no value) is no number.
std::optional<double> price_number(const SqlValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&value)) return std::isfinite(*d) ? std::optional<double>(*d) : std::nullopt;
  if (const auto* s = std::get_if<QString>(&value)) {
    bool ok = false;
    const double parsed = s->trimmed().toDouble(&ok);
    if (ok && std::isfinite(parsed)) return parsed;
  }
  return std::nullopt;
}

// The SQL of a Unix time column in seconds: a magnitude above 10^11 is milliseconds (integer
// division for an integer value, as SQLite divides).
QString unix_seconds_sql(const QString& column) {
  // Every %1 takes the column, so the expression is repeated three times in the SQL. With
  // integers, 1700000000123 becomes 1700000000, while 1700000000 stays as it is; NULL stays NULL.
  return QStringLiteral("(CASE WHEN abs(%1) > %2 THEN %1 / 1000 ELSE %1 END)").arg(column).arg(MILLISECONDS_THRESHOLD);
}

// TOTAL gives 0.0 when there are no rows or only NULLs, where SUM would give NULL. The constant
// "0" for a missing column keeps the number of result columns, so callers can read them by fixed
// index.
QString sum_or_zero(const db::DatabaseSchema& schema, const QString& table, const QString& alias, const char* column) {
  return schema.has_column(table, QLatin1String(column))
             ? QStringLiteral("TOTAL(%1.%2)").arg(alias, quote_identifier(QLatin1String(column)))
             : QStringLiteral("0");
}

// Counts goods that have no matching issue record. Without the issued table's goods_uid column the
// filter is left out and every row counts.
void count_in_point(const db::Connection& conn, const db::DatabaseSchema& schema, PvzStatsResult& out) {
  if (!schema.has_column(kInPoint, QStringLiteral("item_uid"))) return;
  QString sql = QStringLiteral("SELECT COUNT(*), %1 FROM %2 AS g")
                    .arg(sum_or_zero(schema, kInPoint, QStringLiteral("g"), "price"), quote_identifier(kInPoint));
  if (schema.has_column(kIssued, QStringLiteral("goods_uid"))) {
    // NOT EXISTS, not NOT IN: one NULL goods_uid among the issued goods must not empty the count.
    sql += QStringLiteral(" WHERE NOT EXISTS (SELECT 1 FROM %1 AS n WHERE n.\"goods_uid\" = g.\"item_uid\")")
               .arg(quote_identifier(kIssued));
  }
  const auto rows = conn.query(sql);
  if (rows.empty()) return;
  out.in_point_count = int_of(rows[0][0]);
  out.in_point_sum = real_of(rows[0][1]);
}

// Reads the rows rather than aggregating in SQL, because two decisions are made here: whether a
// uid is already processed, and whether a text price is a number.
void count_on_way(const db::Connection& conn, const db::DatabaseSchema& schema, std::int64_t now_unix,
                  PvzStatsResult& out) {
  if (!schema.has_column(kOnWay, QStringLiteral("item_uid"))) return;
  const bool has_price = schema.has_column(kOnWay, QStringLiteral("price"));
  // NULL stands in for a missing price so that item_uid stays at index 1; such goods are counted
  // but add nothing to the sum.
  QString sql = QStringLiteral("SELECT %1, \"item_uid\" FROM %2")
                    .arg(has_price ? QStringLiteral("\"price\"") : QStringLiteral("NULL"), quote_identifier(kOnWay));
  QStringList where;
  std::vector<SqlValue> params;
  // IS NOT: a row without a status is not a declined one and stays.
  if (schema.has_column(kOnWay, QStringLiteral("status")))
    where << QStringLiteral("\"status\" IS NOT 'GOODS_DECLINED'");
  if (schema.has_column(kOnWay, QStringLiteral("status_updated"))) {
    // The cut-off is local midnight fourteen days back, compared as text, which works because ISO
    // times sort in time order. On 20 March 2024 it is "2024-03-06T00:00:00":
    // "2024-03-06T08:15:00" stays and "2024-03-05T23:59:59" goes. A NULL status_updated fails the
    // comparison and drops the row.
    const QDate cutoff = QDateTime::fromSecsSinceEpoch(now_unix).toLocalTime().date().addDays(-14);
    where << QStringLiteral("\"status_updated\" >= ?");
    params.emplace_back(cutoff.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:00"));
  }
  if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
  const auto rows = conn.query(sql, params);
  std::vector<SqlValue> uids;
  uids.reserve(rows.size());
  for (const auto& row : rows) uids.push_back(row[1]);
  // One lookup covers all the uids, using the same connection as the query above, so both belong
  // to the same read.
  const QSet<QString> processed = db::fetch_processed_uids(conn, schema, {kOnWay}, uids);
  for (const auto& row : rows) {
    // The set holds texts, so the cell is converted the same way before the lookup. A row without
    // a uid cannot be matched and is counted.
    if (!db::is_null(row[1]) && processed.contains(db::value_text(row[1]))) continue;
    ++out.on_way_count;
    // An unreadable price leaves the sum alone, but its row has already been counted.
    if (const std::optional<double> price = price_number(row[0])) out.on_way_sum += *price;
  }
}

// Counts returns whose goods also have a row in the pickup-point table, which supplies the price;
// the inner join drops the others.
void count_returns(const db::Connection& conn, const db::DatabaseSchema& schema, PvzStatsResult& out) {
  QString table;
  // The first table that exists is taken, and the column check below applies to that one alone.
  for (const char* name : {"return_goods", "returned_goods"}) {
    if (schema.has_table(QLatin1String(name))) {
      table = QLatin1String(name);
      break;
    }
  }
  if (table.isEmpty() || !schema.has_column(table, QStringLiteral("goods_uid")) ||
      !schema.has_column(kInPoint, QStringLiteral("item_uid"))) {
    return;
  }
  QString sql = QStringLiteral("SELECT COUNT(*), %1 FROM %2 AS r JOIN %3 AS g ON r.\"goods_uid\" = g.\"item_uid\"")
                    .arg(sum_or_zero(schema, kInPoint, QStringLiteral("g"), "price"), quote_identifier(table),
                         quote_identifier(kInPoint));
  // Compared with =, so a NULL flag excludes the row, unlike the IS NOT tests on status.
  if (schema.has_column(table, QStringLiteral("is_written_off")))
    sql += QStringLiteral(" WHERE r.\"is_written_off\" = 0");
  const auto rows = conn.query(sql);
  if (rows.empty()) return;
  out.return_count = int_of(rows[0][0]);
  out.return_sum = real_of(rows[0][1]);
}

// Goods and clients differ: one buyer collecting three items adds 3 to the count and 1 to the
// clients. COUNT(DISTINCT) ignores NULL buyers.
void count_issued_today(const db::Connection& conn, const db::DatabaseSchema& schema, std::int64_t now_unix,
                        PvzStatsResult& out) {
  if (!schema.has_column(kIssued, QStringLiteral("goods_uid")) ||
      !schema.has_column(kIssued, QStringLiteral("action_unix_timestamp")) ||
      !schema.has_column(kInPoint, QStringLiteral("item_uid"))) {
    return;
  }
  const QString clients = schema.has_column(kInPoint, QStringLiteral("buyer_sid"))
                              ? QStringLiteral("COUNT(DISTINCT g.\"buyer_sid\")")
                              : QStringLiteral("0");
  // Both sides are turned into local calendar dates, so "today" starts at local midnight and is
  // not the last 24 hours. A NULL timestamp yields a NULL date and never matches.
  QString sql =
      QStringLiteral(
          "SELECT COUNT(*), %1, %2 FROM %3 AS n JOIN %4 AS g ON n.\"goods_uid\" = g.\"item_uid\""
          " WHERE date(%5, 'unixepoch', 'localtime') = date(?, 'unixepoch', 'localtime')")
          .arg(sum_or_zero(schema, kInPoint, QStringLiteral("g"), "price"), clients, quote_identifier(kIssued),
               quote_identifier(kInPoint), unix_seconds_sql(QStringLiteral("n.\"action_unix_timestamp\"")));
  if (schema.has_column(kIssued, QStringLiteral("status"))) {
    // IS NOT keeps rows whose status is NULL; <> would drop them.
    sql += QStringLiteral(" AND n.\"status\" IS NOT 'GOODS_STATUS_WRITTEN_OFF_FROM_PICKPOINT'");
  }
  const auto rows = conn.query(sql, {SqlValue(now_unix)});
  if (rows.empty()) return;
  out.issued_today_count = int_of(rows[0][0]);
  out.issued_today_sum = real_of(rows[0][1]);
  out.clients_today = int_of(rows[0][2]);
}

// The order of names is the order of preference; an empty string means that none of them exists.
QString first_table(const db::DatabaseSchema& schema, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (schema.has_table(QLatin1String(name))) return QLatin1String(name);
  }
  return {};
}

// The JSON value of a pickup-point field as it crosses the process boundary: its JSON text.
QCborValue json_field(const nlohmann::json& value) {
  // Dumping keeps the type: the number 12 travels as 12 and the text "12" with its quotes, so
  // json_from can tell them apart. Null becomes an undefined CBOR value.
  return value.is_null() ? QCborValue() : QCborValue(QString::fromStdString(value.dump()));
}

// A count of a worker's answer: a CBOR integer from `lo` to MAX_STATS_COUNT, else the answer is broken.
std::int64_t count_from(const QCborValue& value, std::int64_t lo, const char* what) {
  return checked_cbor_integer(value, lo, MAX_STATS_COUNT, what);
}

// A sum of a worker's answer: any number the query can give (the page shows one that is not
// finite as 0); a text or a missing value makes the answer broken.
double sum_from(const QCborValue& value, const char* what) {
  if (!value.isDouble() && !value.isInteger()) throw std::runtime_error(std::string(what) + ": a sum was expected");
  return value.toDouble();
}

// The reverse of json_field: anything but a string is null, and a text that fails to parse also
// becomes null instead of a discarded value.
nlohmann::json json_from(const QCborValue& value) {
  if (!value.isString()) return nullptr;
  auto parsed = parse_bounded_json<nlohmann::json>(value.toString().toStdString());
  return parsed.is_discarded() ? nlohmann::json() : parsed;
}

// Picks one table and one time column, then groups by day. If the chosen table has none of the
// time columns, the result is empty and later tables are not tried.
std::vector<DeliveryDayRow> delivery_days(const db::ReadOnlyConnection& conn, const QString& db_uri) {
  const std::shared_ptr<const db::DatabaseSchema> schema = db::get_database_schema(conn, db_uri);
  const QString table = first_table(*schema, {"delivered_goods", "delivered_orders_goods", "goods_not_in_pickpoint"});
  if (table.isEmpty()) return {};
  const QString time_column =
      schema->first_column(table, {"delivery_unix_timestamp", "action_unix_timestamp", "delivered_at", "created_at"});
  if (time_column.isEmpty()) return {};
  const QString goods_column = schema->first_column(table, {"goods_uid", "item_uid"});

  const QString t = QStringLiteral("d.") + quote_identifier(time_column);
  // Numbers are Unix times; texts go to date() directly, where 'localtime' treats them as UTC. At
  // UTC+3, "2024-03-05T22:30:00" therefore falls on 2024-03-06.
  const QString day = QStringLiteral(
                          "(CASE WHEN typeof(%1) IN ('integer', 'real') THEN date(%2, 'unixepoch', 'localtime')"
                          " ELSE date(%1, 'localtime') END)")
                          .arg(t, unix_seconds_sql(t));
  QString sql;
  if (!goods_column.isEmpty() && schema->has_column(kInPoint, QStringLiteral("item_uid"))) {
    const QString clients = schema->has_column(kInPoint, QStringLiteral("buyer_sid"))
                                ? QStringLiteral("COUNT(DISTINCT g.\"buyer_sid\")")
                                : QStringLiteral("0");
    // The LEFT JOIN keeps deliveries without a pickup-point row: they count as goods but add no
    // price and no client.
    sql =
        QStringLiteral("SELECT %1 AS vlk_day, COUNT(*), %2, %3 FROM %4 AS d LEFT JOIN %5 AS g ON d.%6 = g.\"item_uid\"")
            .arg(day, sum_or_zero(*schema, kInPoint, QStringLiteral("g"), "price"), clients, quote_identifier(table),
                 quote_identifier(kInPoint), quote_identifier(goods_column));
  } else {
    // The two zeros keep the four-column shape that the loop below reads.
    sql = QStringLiteral("SELECT %1 AS vlk_day, COUNT(*), 0, 0 FROM %2 AS d").arg(day, quote_identifier(table));
  }
  // Unreadable times give a NULL day and are dropped here. Descending order before the limit keeps
  // the newest days.
  sql += QStringLiteral(" GROUP BY vlk_day HAVING vlk_day IS NOT NULL AND vlk_day <> '' ORDER BY vlk_day DESC LIMIT %1")
             .arg(MAX_ANALYTICS_DAYS);
  std::vector<DeliveryDayRow> out;
  for (const auto& row : conn.query(sql)) {
    out.push_back(DeliveryDayRow{db::value_text(row[0]), int_of(row[1]), real_of(row[2]), int_of(row[3])});
  }
  return out;
}

}  // namespace

PvzStatsResult query_pvz_stats(const QString& db_uri, std::optional<std::int64_t> now_unix) {
  // The time is fixed once, before the read, so the fourteen-day cut-off and "today" come from the
  // same moment.
  const std::int64_t now = now_unix.value_or(QDateTime::currentSecsSinceEpoch());
  return db::consistent_read(db_uri, [&](const db::ReadOnlyConnection& conn) {
    const std::shared_ptr<const db::DatabaseSchema> schema = db::get_database_schema(conn, db_uri);
    PvzStatsResult out;
    out.pickpoint = get_pickpoint_info_from_connection(conn);
    count_in_point(conn, *schema, out);
    count_on_way(conn, *schema, now, out);
    count_returns(conn, *schema, out);
    count_issued_today(conn, *schema, now, out);
    return out;
  });
}

std::vector<DeliveryDayRow> query_delivery_analytics(const QString& db_uri) {
  return db::consistent_read(db_uri, [&](const db::ReadOnlyConnection& conn) { return delivery_days(conn, db_uri); });
}

QCborValue to_cbor(const PvzStatsResult& r) {
  QCborValue pickpoint;
  if (r.pickpoint) {
    QCborMap map;
    map.insert(QStringLiteral("id"), json_field(r.pickpoint->id));
    map.insert(QStringLiteral("external_id"), json_field(r.pickpoint->external_id));
    map.insert(QStringLiteral("address"), r.pickpoint->address);
    pickpoint = map;
  }
  // Positions are the format: the pickup point, four pairs of count and sum, then the clients. A
  // missing pickup point stays an undefined value.
  return QCborArray{pickpoint,          static_cast<qint64>(r.in_point_count),
                    r.in_point_sum,     static_cast<qint64>(r.on_way_count),
                    r.on_way_sum,       static_cast<qint64>(r.return_count),
                    r.return_sum,       static_cast<qint64>(r.issued_today_count),
                    r.issued_today_sum, static_cast<qint64>(r.clients_today)};
}

PvzStatsResult pvz_stats_from_cbor(const QCborValue& value) {
  const QCborArray a = value.toArray();
  if (!value.isArray() || a.size() != 10) throw std::runtime_error("pvz statistics: ten values were expected");
  PvzStatsResult r;
  // Anything but a map means no pickup point and is not an error, whereas a bad number below
  // throws. Missing id keys read as null.
  if (a.at(0).isMap()) {
    const QCborMap map = a.at(0).toMap();
    r.pickpoint =
        PickpointInfo{json_from(map.value(QStringLiteral("id"))), json_from(map.value(QStringLiteral("external_id"))),
                      map.value(QStringLiteral("address")).toString()};
  }
  r.in_point_count = count_from(a.at(1), 0, "pvz statistics: goods in the point");
  r.in_point_sum = sum_from(a.at(2), "pvz statistics: goods in the point");
  r.on_way_count = count_from(a.at(3), 0, "pvz statistics: goods on the way");
  r.on_way_sum = sum_from(a.at(4), "pvz statistics: goods on the way");
  r.return_count = count_from(a.at(5), 0, "pvz statistics: goods on return");
  r.return_sum = sum_from(a.at(6), "pvz statistics: goods on return");
  r.issued_today_count = count_from(a.at(7), 0, "pvz statistics: goods issued today");
  r.issued_today_sum = sum_from(a.at(8), "pvz statistics: goods issued today");
  r.clients_today = count_from(a.at(9), 0, "pvz statistics: clients today");
  return r;
}

QCborValue to_cbor(const std::vector<DeliveryDayRow>& rows) {
  QCborArray out;
  for (const DeliveryDayRow& row : rows)
    out.append(QCborArray{row.day, static_cast<qint64>(row.count), row.sum, static_cast<qint64>(row.clients)});
  return out;
}

std::vector<DeliveryDayRow> delivery_rows_from_cbor(const QCborValue& value) {
  if (!value.isArray()) throw std::runtime_error("delivery analytics: a list of days was expected");
  const QCborArray days = value.toArray();
  // The query's own LIMIT uses the same constant, so a longer list cannot come from it; checking
  // first also bounds the reserve below.
  if (days.size() > MAX_ANALYTICS_DAYS) throw std::runtime_error("delivery analytics: more days than a query gives");
  std::vector<DeliveryDayRow> out;
  out.reserve(static_cast<std::size_t>(days.size()));
  for (const QCborValue& item : days) {
    const QCborArray a = item.toArray();
    if (!item.isArray() || a.size() != 4 || !a.at(0).isString()) {
      throw std::runtime_error("delivery analytics: a day of four values was expected");
    }
    // A day exists only because at least one row was grouped into it, so its goods start at 1.
    // Clients may be 0, as when buyers are unknown.
    out.push_back(DeliveryDayRow{a.at(0).toString(), count_from(a.at(1), 1, "delivery analytics: a day's goods"),
                                 sum_from(a.at(2), "delivery analytics: a day's sum"),
                                 count_from(a.at(3), 0, "delivery analytics: a day's clients")});
  }
  return out;
}

}  // namespace velkano::data::stats
