// The section "Склад": goods waiting in the point, one row per storage cell and client, with the
// client's goods on the way and issued goods attached as hidden lists.
#include "app/data/loader/sections.h"

#include "app/data/db/connection.h"
#include "app/data/db/errors.h"
#include "app/data/db/processed_uids.h"
#include "app/data/db/schema.h"
#include "app/data/decoding.h"
#include "app/data/json_members.h"
#include "app/data/loader/frame.h"
#include "app/data/local_time.h"
#include "app/data/loader/text_rules.h"
#include "app/data/vocabulary.h"

#include <QHash>

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <string_view>

namespace velkano::data::loader {

namespace {

const QString kGoods = QStringLiteral("goods_in_pick_dudov");
const QString kOnWay = QStringLiteral("goods_on_way");
const QString kIssued = QStringLiteral("goods_not_in_pickpoint");

QString q(const QString& name) { return db::quote_identifier(name); }

struct Group {
  QString cell;
  QString client_id;
  int client = -1;  // the active client's number (ActiveClients), -1 for none
  double total = 0;
  std::vector<WarehouseItem> items;
  std::vector<ItemSearchPair> pairs;  // one per item, made while its texts are at hand
};

// The active clients, numbered in the order first met; the lists of steps F and G are kept per
// number.
struct ActiveClients {
  QHash<QString, int> numbers;
  std::vector<QString> ids;
  int number_of(const QString& id) const { return numbers.value(id, -1); }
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
  return unknown_product_text();
}

// The same, with the JSON read straight from SQLite's bytes; a name or brand that is no string
// (its text would be its JSON form) is left to the full parser.
QString warehouse_item_name(const db::Statement& stmt, int column) {
  if (stmt.column_type(column) == SQLITE_TEXT) {
    static constexpr std::string_view keys[] = {"name", "brand"};
    JsonMember members[std::size(keys)];
    if (read_json_members(stmt.column_utf8(column), keys, members)) {
      bool decided = true;
      for (const JsonMember& member : members) {
        if (member.kind == JsonMember::Kind::Other) {
          decided = false;
          break;
        }
        if (member.kind == JsonMember::Kind::String && !member.raw.empty()) return member.text();
      }
      if (decided) return unknown_product_text();
    }
  }
  return warehouse_item_name(stmt.column(column));
}

// True when the value's text, trimmed and in upper case, begins with `prefix` (upper-case ASCII).
// A text whose first characters are ASCII is compared byte by byte: trimming and upper case
// (which lengthens only characters outside ASCII) change nothing there.
bool upper_starts_with(const db::Statement& stmt, int column, std::string_view prefix) {
  if (stmt.column_type(column) == SQLITE_TEXT) {
    const std::string_view utf8 = stmt.column_utf8(column);
    const auto first = utf8.empty() ? 0 : static_cast<unsigned char>(utf8.front());
    const bool leading_blank = first == ' ' || (first >= 0x09 && first <= 0x0D);
    if (!utf8.empty() && first < 0x80 && !leading_blank) {
      std::size_t k = 0;
      for (; k < prefix.size() && k < utf8.size(); ++k) {
        const auto c = static_cast<unsigned char>(utf8[k]);
        if (c >= 0x80) break;
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : static_cast<char>(c);
        if (upper != prefix[k]) return false;
      }
      if (k == prefix.size()) return true;
      if (k == utf8.size()) return false;
    }
  }
  const QString upper = raw_text(stmt.column(column)).value_or(QString()).toUpper();
  return upper.startsWith(QLatin1String(prefix.data(), static_cast<qsizetype>(prefix.size())));
}

ItemSearchPair search_pair(const QString& name, const QString& vendor_code, const QString& shk) {
  const QString display = (name.isEmpty() ? QString::fromUtf8(UNNAMED) : name).trimmed();
  return {display, normalize_item_search_joined(display, vendor_code, shk)};
}

// The variants of a row whose items have the search pairs `pairs` (same order).
FilterVariants filter_variants(const std::vector<WarehouseItem>& items, const std::vector<ItemSearchPair>& pairs) {
  FilterVariants out;
  for (const int mask : {FILTER_SUPPLIER_RETURNS, FILTER_EXPENSIVE, FILTER_EITHER}) {
    FilterVariant variant;
    double total = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const WarehouseItem& item = items[i];
      const bool selected = ((mask & FILTER_SUPPLIER_RETURNS) && item.is_supplier_return) ||
                            ((mask & FILTER_EXPENSIVE) && item.is_expensive);
      if (!selected) continue;
      variant.items.push_back(item);
      variant.search_pairs.push_back(pairs[i]);
      total += item.price_value;
    }
    if (variant.items.empty()) continue;
    variant.count = QString::number(variant.items.size());
    variant.total = money_text(total);
    out.emplace(mask, std::move(variant));
  }
  return out;
}

// Step F: the goods on the way of the active clients. Failures keep what was gathered.
std::vector<std::vector<OnWayItem>> on_way_of(const LoadContext& ctx, const ActiveClients& active,
                                              const std::vector<QString>& clients, SharedTexts& texts) {
  std::vector<std::vector<OnWayItem>> out(active.ids.size());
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
      out[static_cast<std::size_t>(client)].push_back({product_name_or_unknown(stmt, 1, texts), shk, texts.money(price), price, bought_date(stmt, 0, times),
                             statuses.of(stmt, 4), value_text(stmt, 5)});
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
  SharedTexts texts;
  static const QString no_cell = QString::fromUtf8(NO_CELL);
  static const QString no_shk = QString::fromUtf8(NO_SHK);
  QHash<std::pair<QString, QString>, std::size_t> group_index;
  std::vector<Group> groups;
  ValueMemo cells([](const SqlValue& value) {
    QString cell = smart_decode(value).trimmed();
    if (cell.isEmpty() || cell == QLatin1String("None") || cell == QLatin1String("NULL")) cell = no_cell;
    return cell;
  });
  db::Statement stmt = ctx.conn.prepare(sql);
  while (stmt.step()) {
    const QString cell = cells.of(stmt, 0);
    WarehouseItem item;
    item.price_value = price_number(stmt, 1);
    item.price = texts.money(item.price_value);
    item.name = warehouse_item_name(stmt, 2);
    item.shk = smart_decode_at(stmt, 3);
    if (item.shk.isEmpty()) item.shk = no_shk;
    if (vendor_at >= 0) item.vendor_code = value_text(stmt, vendor_at).trimmed();
    item.is_supplier_return = (payment_at >= 0 && upper_starts_with(stmt, payment_at, "SR")) ||
                              (uid_at >= 0 && upper_starts_with(stmt, uid_at, "WH_RO_SR"));
    item.is_expensive = item.price_value >= EXPENSIVE_FROM;
    QString client = first_usable_id(stmt, clients_at, static_cast<int>(client_columns.size()));
    if (client.isEmpty()) client = no_data_text();

    auto it = group_index.find(std::make_pair(cell, client));
    if (it == group_index.end()) {
      it = group_index.insert(std::make_pair(cell, client), groups.size());
      groups.push_back({cell, client, -1, 0, {}, {}});
    }
    Group& group = groups[*it];
    group.total += item.price_value;
    group.pairs.push_back(search_pair(item.name, item.vendor_code, item.shk));
    group.items.push_back(std::move(item));
  }

  // Steps D to G: the active clients, their phones, goods on the way and issued goods.
  ActiveClients active;
  QSet<QString> active_ids;
  for (Group& g : groups) {
    if (g.client_id == QLatin1String(NO_DATA) || !usable_id(g.client_id)) continue;
    auto it = active.numbers.constFind(g.client_id);
    if (it == active.numbers.constEnd()) {
      it = active.numbers.insert(g.client_id, static_cast<int>(active.ids.size()));
      active.ids.push_back(g.client_id);
      active_ids.insert(g.client_id);
    }
    g.client = *it;
  }
  std::vector<QString> sorted = active.ids;
  std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return compare_code_points(a, b) < 0; });
  const PhoneBook phones = lookup_phones(ctx, active_ids);
  auto on_way = on_way_of(ctx, active, sorted, texts);
  auto bought = bought_of(ctx, active, shk_column, client_columns, texts);

  // Steps H to K. The cell's part of the sort key is worked out once per distinct cell, as a
  // rank; rows then order by rank and client id, which is the order of cell_sort_key.
  std::vector<QString> distinct_cells;
  {
    QSet<QString> seen;
    for (const Group& g : groups) {
      if (!seen.contains(g.cell)) seen.insert(g.cell), distinct_cells.push_back(g.cell);
    }
  }
  std::vector<std::pair<CellSortKey, QString>> cell_keys;
  cell_keys.reserve(distinct_cells.size());
  for (const QString& cell : distinct_cells) cell_keys.emplace_back(cell_sort_key(cell, QString()), cell);
  std::sort(cell_keys.begin(), cell_keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QHash<QString, std::size_t> cell_rank;
  for (std::size_t i = 0; i < cell_keys.size(); ++i) cell_rank.insert(cell_keys[i].second, i);
  std::vector<std::pair<std::size_t, std::size_t>> order;  // (cell rank, group)
  order.reserve(groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) order.emplace_back(cell_rank.value(groups[i].cell), i);
  std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return compare_code_points(groups[a.second].client_id, groups[b.second].client_id) < 0;
  });
  // A client's lists go to each of its rows: copied, and moved into the last one.
  std::vector<int> rows_left(active.ids.size(), 0);
  for (const Group& g : groups) {
    if (g.client >= 0) ++rows_left[static_cast<std::size_t>(g.client)];
  }

  LoadedTable out;
  out.headers = {QStringLiteral("Ячейка"),         QStringLiteral("ID Клиента"),    QStringLiteral("Телефон"),
                 QStringLiteral("Кол-во товаров"), QStringLiteral("Общая сумма"),   QStringLiteral("В пути"),
                 QStringLiteral("Выкупленные ШК"), QStringLiteral("_hidden_items"), QStringLiteral("_hidden_on_way"),
                 QStringLiteral("_hidden_bought"), QStringLiteral("_hidden_search_items"),
                 QStringLiteral("_hidden_filter_variants")};
  out.rows.reserve(groups.size());
  for (const auto& [rank, index] : order) {
    Group& g = groups[index];
    std::vector<OnWayItem> way;
    std::vector<BoughtItem> issued;
    if (g.client >= 0) {
      const auto at = static_cast<std::size_t>(g.client);
      const bool last = --rows_left[at] == 0;
      way = last ? std::move(on_way[at]) : on_way[at];
      issued = last ? std::move(bought[at]) : bought[at];
    }
    const QString phone = g.client >= 0 ? phones.phone_of(g.client_id) : no_data_text();
    TableRow row;
    row.reserve(out.headers.size());
    row.emplace_back(g.cell);
    row.emplace_back(g.client_id);
    row.emplace_back(phone);
    row.emplace_back(QString::number(g.items.size()));
    row.emplace_back(texts.money(g.total));
    row.emplace_back(QString::number(way.size()));
    row.emplace_back(QString::number(issued.size()));
    FilterVariants variants = filter_variants(g.items, g.pairs);
    row.emplace_back(std::move(g.items));
    row.emplace_back(std::move(way));
    row.emplace_back(std::move(issued));
    row.emplace_back(std::move(g.pairs));
    row.emplace_back(std::move(variants));
    out.rows.push_back(std::move(row));
  }
  return out;
}

}  // namespace velkano::data::loader
