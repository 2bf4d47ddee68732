// The section "Склад": goods waiting in the point, one row per storage cell and client, with the
// client's goods on the way and issued goods attached as hidden lists.
#include "app/data/loader/sections.h"

#include "app/data/db/connection.h"
#include "app/data/db/schema.h"
#include "app/data/decoding.h"
#include "app/data/json_members.h"
#include "app/data/loader/client_lists.h"
#include "app/data/loader/frame.h"
#include "app/data/loader/text_rules.h"

#include <QHash>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <string_view>

namespace velkano::data::loader {

namespace {

const QString kGoods = QStringLiteral("goods_in_pick_dudov");

QString q(const QString& name) { return db::quote_identifier(name); }

struct Group {
  QString cell;
  QString client_id;
  int client = -1;  // the active client's number (ActiveClients), -1 for none
  double total = 0;
  std::vector<WarehouseItem> items;
  std::vector<ItemSearchPair> pairs;  // one per item, made while its texts are at hand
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
QString warehouse_item_name(const db::Statement& stmt, int column, SharedTexts& texts) {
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
        if (member.kind == JsonMember::Kind::String && !member.raw.empty()) {
          return member.escaped ? member.text() : texts.utf8(member.raw);
        }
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
  for (const auto& [name, index] :
       {std::pair{QStringLiteral("vendor_code"), &vendor_at},
        std::pair{QStringLiteral("payment_type_value"), &payment_at}, std::pair{QStringLiteral("item_uid"), &uid_at}}) {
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
    item.name = warehouse_item_name(stmt, 2, texts);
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
    group.pairs.push_back(item_search_pair(item.name, item.vendor_code, item.shk));
    group.items.push_back(std::move(item));
  }

  // Steps D to G: the active clients, their phones, goods on the way and issued goods.
  ActiveClients active;
  QSet<QString> active_ids;
  for (Group& g : groups) {
    if (g.client_id == no_data_text() || !usable_id(g.client_id)) continue;
    auto it = active.numbers.constFind(g.client_id);
    if (it == active.numbers.constEnd()) {
      it = active.numbers.insert(g.client_id, static_cast<int>(active.ids.size()));
      active.ids.push_back(g.client_id);
      active_ids.insert(g.client_id);
    }
    g.client = *it;
  }
  std::vector<QString> sorted = active.ids;
  std::sort(sorted.begin(), sorted.end(),
            [](const QString& a, const QString& b) { return compare_code_points(a, b) < 0; });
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
  out.headers = {QStringLiteral("Ячейка"),
                 QStringLiteral("ID Клиента"),
                 QStringLiteral("Телефон"),
                 QStringLiteral("Кол-во товаров"),
                 QStringLiteral("Общая сумма"),
                 QStringLiteral("В пути"),
                 QStringLiteral("Выкупленные ШК"),
                 QStringLiteral("_hidden_items"),
                 QStringLiteral("_hidden_on_way"),
                 QStringLiteral("_hidden_bought"),
                 QStringLiteral("_hidden_search_items"),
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
