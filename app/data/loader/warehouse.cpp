// The section "Склад": goods waiting in the point, one row per storage cell and client, with the
// client's goods on the way and issued goods attached as hidden lists.
#include "app/data/loader/sections.h"

#include "app/data/db/connection.h"
#include "app/data/db/errors.h"
#include "app/data/db/processed_uids.h"
#include "app/data/db/schema.h"
#include "app/data/decoding.h"
#include "app/data/loader/frame.h"
#include "app/data/loader/text_rules.h"
#include "app/data/vocabulary.h"

#include <QHash>

#include <algorithm>
#include <map>

namespace velkano::data::loader {

namespace {

const QString kGoods = QStringLiteral("goods_in_pick_dudov");
const QString kOnWay = QStringLiteral("goods_on_way");
const QString kIssued = QStringLiteral("goods_not_in_pickpoint");

QString q(const QString& name) { return db::quote_identifier(name); }

struct Group {
  QString cell;
  QString client_id;
  QString phone = QString::fromUtf8(NO_DATA);
  double total = 0;
  std::vector<WarehouseItem> items;
};

// The product name of a waiting item: `name`, else `brand`, of its JSON info.
QString warehouse_item_name(const SqlValue& info) {
  const auto object = parse_json_object(db::value_text(info));
  if (object) {
    for (const char* key : {"name", "brand"}) {
      const auto it = object->find(key);
      if (it != object->end() && json_truthy(*it)) return json_text(*it);
    }
  }
  return QString::fromUtf8(UNKNOWN_PRODUCT);
}

QString upper_text(const SqlValue& value) { return raw_text(value).value_or(QString()).toUpper(); }

QString product_name_or_unknown(const SqlValue& info) {
  const QString name = raw_text(info).value_or(QString()).isEmpty() ? QString() : extract_product_name(info);
  return name.isEmpty() ? QString::fromUtf8(UNKNOWN_PRODUCT) : name;
}

FilterVariants filter_variants(const std::vector<WarehouseItem>& items) {
  FilterVariants out;
  for (const int mask : {FILTER_SUPPLIER_RETURNS, FILTER_EXPENSIVE, FILTER_EITHER}) {
    FilterVariant variant;
    double total = 0;
    for (const WarehouseItem& item : items) {
      const bool selected = ((mask & FILTER_SUPPLIER_RETURNS) && item.is_supplier_return) ||
                            ((mask & FILTER_EXPENSIVE) && item.is_expensive);
      if (!selected) continue;
      variant.items.push_back(item);
      total += item.price_value;
    }
    if (variant.items.empty()) continue;
    variant.count = QString::number(variant.items.size());
    variant.total = money_text(total);
    variant.search_pairs = item_search_pairs(variant.items);
    out.emplace(mask, std::move(variant));
  }
  return out;
}

// Step F: the goods on the way of the active clients. Failures keep what was gathered.
QHash<QString, std::vector<OnWayItem>> on_way_of(const LoadContext& ctx, const std::vector<QString>& clients) {
  QHash<QString, std::vector<OnWayItem>> out;
  const auto& cols = ctx.schema.columns(kOnWay);
  if (clients.empty() || !cols.count(QStringLiteral("buyer_sid")) || !cols.count(QStringLiteral("item_uid"))) return out;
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
    std::vector<db::SqlRow> rows;
    for (const auto& chunk : chunks(clients, CLIENT_PARAMETER_LIMIT)) {
      QStringList where = conditions;
      where << q(QStringLiteral("buyer_sid")) + QStringLiteral(" IN (") + placeholders(chunk.size()) + QLatin1Char(')');
      std::vector<SqlValue> params = condition_values;
      for (const QString& id : chunk) params.emplace_back(id);
      auto part = ctx.conn.query(QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                                     .arg(select.join(QStringLiteral(", ")), q(kOnWay), where.join(QStringLiteral(" AND "))),
                                 params);
      std::move(part.begin(), part.end(), std::back_inserter(rows));
    }
    std::vector<SqlValue> uids;
    uids.reserve(rows.size());
    for (const auto& row : rows) uids.push_back(row[1]);
    const QSet<QString> processed = db::fetch_processed_uids(ctx.conn, ctx.schema, {kOnWay}, uids);
    for (const auto& row : rows) {
      if (processed.contains(db::value_text(row[1]))) continue;
      const QString client = raw_text(row[0]).value_or(QString());
      if (!usable_id(client)) continue;
      out[client].push_back({product_name_or_unknown(row[2]), money_text(price_number(row[3])),
                             has_vendor ? db::value_text(row[4]) : QString()});
    }
  } catch (const std::exception&) {
    // The lists keep what was gathered; the rows are still produced.
  }
  return out;
}

QString bought_status(const SqlValue& value) {
  const QString word = raw_text(value).value_or(QString()).toLower();
  if (word == QLatin1String("goods_recieved") || word == QLatin1String("goods_received") ||
      word == QLatin1String("goods_courier_received")) {
    return QStringLiteral("Получен клиентом");
  }
  return vocabulary_label(STATUS_TRANSLATIONS, word).value_or(QString::fromUtf8(UNKNOWN_STATUS));
}

QString bought_date(const SqlValue& value) {
  const auto number = whole_number(value);
  if (!number) return QString::fromUtf8(UNKNOWN_DATE);
  std::int64_t seconds = *number;
  if (seconds > 100000000000LL) seconds /= 1000;  // milliseconds; positive, so this rounds down
  const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds);
  if (!local.isValid() || local.date().year() < 1 || local.date().year() > 9999) return QString::fromUtf8(UNKNOWN_DATE);
  return local.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

// Step G: the issued goods of the active clients, newest first. One statement over the join,
// filtered by the active clients here: asking per chunk of clients ran the whole join once per
// chunk, and a row whose client columns held active ids of two chunks came back twice.
// Failures keep what was gathered.
QHash<QString, std::vector<BoughtItem>> bought_of(const LoadContext& ctx, const QSet<QString>& active,
                                                  const QString& shk_column, const QStringList& client_columns) {
  QHash<QString, std::vector<BoughtItem>> out;
  const auto& issued = ctx.schema.columns(kIssued);
  const auto& goods = ctx.schema.columns(kGoods);
  if (active.isEmpty() || !issued.count(QStringLiteral("goods_uid")) || !goods.count(QStringLiteral("item_uid")) ||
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
    QStringList select{has_time ? time : QStringLiteral("NULL"), p(QStringLiteral("info")), p(QStringLiteral("price")),
                       p(shk_column), has_status ? QStringLiteral("g.") + q(QStringLiteral("status")) : QStringLiteral("''"),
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
    const int n = stmt.column_count();
    std::vector<SqlValue> ids(static_cast<std::size_t>(n - 6));
    while (stmt.step()) {
      for (int i = 6; i < n; ++i) ids[static_cast<std::size_t>(i - 6)] = stmt.column(i);
      const QString client = first_usable_id(ids);
      if (client.isEmpty() || !active.contains(client)) continue;
      const SqlValue shk_value = stmt.column(3);
      const double price = price_number(stmt.column(2));
      const QString shk = raw_text(shk_value).value_or(QString()).isEmpty() ? QString::fromUtf8(NO_SHK) : smart_decode(shk_value);
      out[client].push_back({product_name_or_unknown(stmt.column(1)), shk, money_text(price), price,
                             bought_date(stmt.column(0)), bought_status(stmt.column(4)), db::value_text(stmt.column(5))});
    }
  } catch (const std::exception&) {
    // The lists keep what was gathered; the rows are still produced.
  }
  return out;
}

}  // namespace

LoadedTable load_warehouse(const LoadContext& ctx) {
  const auto& cols = ctx.schema.columns(kGoods);
  const QString cell_column = ctx.schema.first_column(kGoods, {"place", "cell"});
  if (cell_column.isEmpty()) {
    return status_payload(QStringLiteral("Ошибка"), QStringLiteral("Не удалось получить список ячеек"));
  }
  const QString shk_column = ctx.schema.first_column(kGoods, {"shk_code", "barcode"});
  const QString status_column = ctx.schema.first_column(kGoods, {"status", "state"});
  QStringList client_columns;
  for (const char* name : {"buyer_id", "buyer_sid", "user_id", "user_sid", "sid", "client_id"}) {
    if (cols.count(QString::fromUtf8(name))) client_columns << QString::fromUtf8(name);
  }
  auto optional = [&](const QString& column) { return cols.count(column) ? q(column) : QStringLiteral("NULL"); };

  // Step B: the goods query.
  QStringList select{q(cell_column), optional(QStringLiteral("price")), optional(QStringLiteral("info")),
                     shk_column.isEmpty() ? QStringLiteral("NULL") : q(shk_column)};
  int vendor_at = -1, payment_at = -1, uid_at = -1;
  for (const auto& [name, index] : {std::pair{QStringLiteral("vendor_code"), &vendor_at},
                                    std::pair{QStringLiteral("payment_type_value"), &payment_at},
                                    std::pair{QStringLiteral("item_uid"), &uid_at}}) {
    if (!cols.count(name)) continue;
    *index = static_cast<int>(select.size());
    select << q(name);
  }
  const int clients_at = static_cast<int>(select.size());
  for (const QString& c : client_columns) select << q(c);
  QString sql = QStringLiteral("SELECT %1 FROM %2").arg(select.join(QStringLiteral(", ")), q(kGoods));
  if (!status_column.isEmpty()) sql += QStringLiteral(" WHERE UPPER(%1) = 'GOODS_READY'").arg(q(status_column));

  // Step C: one item per goods row, grouped by (cell, client).
  std::map<std::pair<QString, QString>, std::size_t> group_index;
  std::vector<Group> groups;
  db::Statement stmt = ctx.conn.prepare(sql);
  while (stmt.step()) {
    QString cell = smart_decode(stmt.column(0)).trimmed();
    if (cell.isEmpty() || cell == QLatin1String("None") || cell == QLatin1String("NULL")) cell = QString::fromUtf8(NO_CELL);
    WarehouseItem item;
    item.price_value = price_number(stmt.column(1));
    item.price = money_text(item.price_value);
    item.name = warehouse_item_name(stmt.column(2));
    item.shk = smart_decode(stmt.column(3));
    if (item.shk.isEmpty()) item.shk = QString::fromUtf8(NO_SHK);
    if (vendor_at >= 0) item.vendor_code = db::value_text(stmt.column(vendor_at)).trimmed();
    const QString payment = payment_at >= 0 ? upper_text(stmt.column(payment_at)) : QString();
    const QString uid = uid_at >= 0 ? upper_text(stmt.column(uid_at)) : QString();
    item.is_supplier_return = payment.startsWith(QLatin1String("SR")) || uid.startsWith(QLatin1String("WH_RO_SR"));
    item.is_expensive = item.price_value >= EXPENSIVE_FROM;
    std::vector<SqlValue> ids;
    for (int i = 0; i < client_columns.size(); ++i) ids.push_back(stmt.column(clients_at + i));
    QString client = first_usable_id(ids);
    if (client.isEmpty()) client = QString::fromUtf8(NO_DATA);

    const auto key = std::make_pair(cell, client);
    auto it = group_index.find(key);
    if (it == group_index.end()) {
      it = group_index.emplace(key, groups.size()).first;
      groups.push_back({cell, client, QString::fromUtf8(NO_DATA), 0, {}});
    }
    Group& group = groups[it->second];
    group.total += item.price_value;
    group.items.push_back(std::move(item));
  }

  // Steps D to G: the active clients, their phones, goods on the way and issued goods.
  QSet<QString> active;
  for (const Group& g : groups) {
    if (g.client_id != QLatin1String(NO_DATA) && usable_id(g.client_id)) active.insert(g.client_id);
  }
  std::vector<QString> sorted(active.begin(), active.end());
  std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return compare_code_points(a, b) < 0; });
  const PhoneBook phones = lookup_phones(ctx, active);
  const auto on_way = on_way_of(ctx, sorted);
  const auto bought = bought_of(ctx, active, shk_column, client_columns);

  // Steps H to K.
  std::vector<std::pair<CellSortKey, std::size_t>> order;
  order.reserve(groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) order.emplace_back(cell_sort_key(groups[i].cell, groups[i].client_id), i);
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  LoadedTable out;
  out.headers = {QStringLiteral("Ячейка"),         QStringLiteral("ID Клиента"),    QStringLiteral("Телефон"),
                 QStringLiteral("Кол-во товаров"), QStringLiteral("Общая сумма"),   QStringLiteral("В пути"),
                 QStringLiteral("Выкупленные ШК"), QStringLiteral("_hidden_items"), QStringLiteral("_hidden_on_way"),
                 QStringLiteral("_hidden_bought"), QStringLiteral("_hidden_search_items"),
                 QStringLiteral("_hidden_filter_variants")};
  out.rows.reserve(groups.size());
  for (const auto& [key, index] : order) {
    Group& g = groups[index];
    const bool known = active.contains(g.client_id);
    std::vector<OnWayItem> way = known ? on_way.value(g.client_id) : std::vector<OnWayItem>{};
    std::vector<BoughtItem> issued = known ? bought.value(g.client_id) : std::vector<BoughtItem>{};
    g.phone = known ? phones.phone_of(g.client_id) : QString::fromUtf8(NO_DATA);
    TableRow row;
    row.reserve(out.headers.size());
    row.emplace_back(g.cell);
    row.emplace_back(g.client_id);
    row.emplace_back(g.phone);
    row.emplace_back(QString::number(g.items.size()));
    row.emplace_back(money_text(g.total));
    row.emplace_back(QString::number(way.size()));
    row.emplace_back(QString::number(issued.size()));
    std::vector<ItemSearchPair> pairs = item_search_pairs(g.items);
    FilterVariants variants = filter_variants(g.items);
    row.emplace_back(std::move(g.items));
    row.emplace_back(std::move(way));
    row.emplace_back(std::move(issued));
    row.emplace_back(std::move(pairs));
    row.emplace_back(std::move(variants));
    out.rows.push_back(std::move(row));
  }
  return out;
}

}  // namespace velkano::data::loader
