// The section "Выданные": one row per item that left the point in the last 14 days, newest
// first, with the product record hidden at the end.
#include "app/data/db/connection.h"
#include "app/data/db/schema.h"
#include "app/data/decoding.h"
#include "app/data/loader/sections.h"
#include "app/data/vocabulary.h"

namespace velkano::data::loader {

namespace {

const QString kIssued = QStringLiteral("goods_not_in_pickpoint");
const QString kGoods = QStringLiteral("goods_in_pick_dudov");
const char* const kClientColumns[] = {"buyer_sid", "buyer_id", "user_sid", "user_id", "sid", "client_id"};

QString q(const QString& name) { return db::quote_identifier(name); }

QString header_of(const QString& column) {
  static const QHash<QString, QString> headers{{"action_unix_timestamp", "Дата выдачи"}, {"info", "Описание"},
                                               {"price", "Цена"},       {"cell", "Ячейка"},
                                               {"shk", "ШК"},           {"status", "Статус"},
                                               {"client_id", "ID Клиента"}};
  return headers.value(column, advanced_translator(column));
}

QString status_text(const SqlValue& value) {
  const QString key = db::value_text(value).trimmed().toLower();
  return vocabulary_label(DELIVERED_STATUS_LABELS, key).value_or(advanced_translator(value));
}

QString cell_of(const QString& column, const SqlValue& value) {
  const QString text = db::value_text(value).trimmed();
  if (db::is_null(value) || text.isEmpty() || text == QLatin1String("None")) return {};
  if (column == QLatin1String("action_unix_timestamp")) return format_delivery_timestamp(value);
  if (column == QLatin1String("info")) return extract_product_name(value);
  if (column == QLatin1String("price")) return price_cell(value);
  if (column == QLatin1String("cell") || column == QLatin1String("shk")) return smart_decode(value);
  if (column == QLatin1String("status")) return status_text(value);
  return db::value_text(value);
}

}  // namespace

LoadedTable load_issued(const LoadContext& ctx) {
  const auto& gnp = ctx.schema.columns(kIssued);
  const auto& gip = ctx.schema.columns(kGoods);
  const bool joinable = gnp.count(QStringLiteral("goods_uid")) && gip.count(QStringLiteral("item_uid"));
  const bool has_time = gnp.count(QStringLiteral("action_unix_timestamp")) > 0;
  const QString time = QStringLiteral("gnp.") + q(QStringLiteral("action_unix_timestamp"));

  QStringList select{has_time ? time : QStringLiteral("NULL AS action_unix_timestamp")};
  if (joinable) {
    const QString cell = ctx.schema.first_column(kGoods, {"place", "cell"});
    const QString shk = ctx.schema.first_column(kGoods, {"shk_code", "barcode"});
    const QString vendor = ctx.schema.first_column(kGoods, {"vendor_code", "model_code"});
    if (gip.count(QStringLiteral("info"))) select << QStringLiteral("gip.") + q(QStringLiteral("info"));
    if (gip.count(QStringLiteral("price"))) select << QStringLiteral("gip.") + q(QStringLiteral("price"));
    if (!cell.isEmpty()) select << QStringLiteral("gip.%1 AS cell").arg(q(cell));
    if (!shk.isEmpty()) select << QStringLiteral("gip.%1 AS shk").arg(q(shk));
    if (gnp.count(QStringLiteral("status"))) select << QStringLiteral("gnp.") + q(QStringLiteral("status"));
    if (!vendor.isEmpty()) select << QStringLiteral("gip.%1 AS _product_vendor_code").arg(q(vendor));
    QStringList sources;
    for (const char* name : kClientColumns) {
      if (gnp.count(QString::fromUtf8(name))) sources << QStringLiteral("gnp.") + q(QString::fromUtf8(name));
    }
    for (const char* name : kClientColumns) {
      if (gip.count(QString::fromUtf8(name))) sources << QStringLiteral("gip.") + q(QString::fromUtf8(name));
    }
    if (!sources.isEmpty()) {
      QStringList terms;
      for (const QString& s : sources) terms << QStringLiteral("NULLIF(NULLIF(TRIM(CAST(%1 AS TEXT)), ''), '0')").arg(s);
      select << QStringLiteral("COALESCE(%1, '') AS client_id").arg(terms.join(QStringLiteral(", ")));
    }
  } else if (gnp.count(QStringLiteral("status"))) {
    select << QStringLiteral("gnp.") + q(QStringLiteral("status"));
  }
  QString sql = QStringLiteral("SELECT %1 FROM %2 gnp").arg(select.join(QStringLiteral(", ")), q(kIssued));
  if (joinable) {
    sql += QStringLiteral(" LEFT JOIN %1 gip ON gnp.%2 = gip.%3")
               .arg(q(kGoods), q(QStringLiteral("goods_uid")), q(QStringLiteral("item_uid")));
  }
  std::vector<SqlValue> params;
  if (has_time) {
    // Both the cut-off and the order use the time normalised to milliseconds: ordering by the raw
    // value would put every millisecond time before every time in seconds.
    const QString ms = issued_time_ms_sql(time);
    sql += QStringLiteral(" WHERE %1 >= ? ORDER BY %1 DESC").arg(ms);
    params.emplace_back(issued_cutoff_ms(ctx.now));
  }

  db::Statement stmt = ctx.conn.prepare(sql);
  stmt.bind_all(params);
  std::vector<QString> columns;
  for (int c = 0; c < stmt.column_count(); ++c) columns.push_back(stmt.column_name(c));
  std::vector<db::SqlRow> rows;
  while (stmt.step()) {
    db::SqlRow row;
    row.reserve(columns.size());
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) row.push_back(stmt.column(c));
    rows.push_back(std::move(row));
  }

  const int client_at = [&] {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (columns[i] == QLatin1String("client_id")) return static_cast<int>(i);
    }
    return -1;
  }();
  const bool with_phone = client_at >= 0 && phone_lookup_possible(ctx.schema);
  auto client_text = [&](const db::SqlRow& row) {
    return db::is_null(row[static_cast<std::size_t>(client_at)]) ? QString()
                                                                 : smart_decode(row[static_cast<std::size_t>(client_at)]).trimmed();
  };
  PhoneBook phones;
  if (with_phone) {
    QSet<QString> ids;
    for (const auto& row : rows) {
      const QString id = client_text(row);
      if (usable_id(id)) ids.insert(id);
    }
    phones = lookup_phones(ctx, ids);
  }

  LoadedTable out;
  for (const QString& column : columns) {
    if (column == QLatin1String("_product_vendor_code")) continue;
    out.headers.push_back(header_of(column));
    if (column == QLatin1String("client_id") && with_phone) out.headers.push_back(QStringLiteral("Телефон"));
  }
  out.headers.push_back(QStringLiteral("_hidden_product"));

  out.rows.reserve(rows.size());
  for (const auto& row : rows) {
    TableRow shown;
    shown.reserve(out.headers.size());
    ProductMeta meta;
    meta.name = QString::fromUtf8(UNKNOWN_PRODUCT);
    meta.source = QString::fromUtf8(GOODS_NOT_IN_PICKPOINT);
    meta.date = QString();
    meta.cell = QString();
    meta.status = QString();
    bool has_info = false;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const QString& column = columns[c];
      if (column == QLatin1String("_product_vendor_code")) {
        meta.vendor_code = db::is_null(row[c]) ? QString() : smart_decode(row[c]).trimmed();
        continue;
      }
      if (column == QLatin1String("client_id")) {
        meta.client_id = client_text(row);
        shown.emplace_back(meta.client_id);
        if (with_phone) {
          meta.phone = usable_id(meta.client_id) ? phones.phone_of(meta.client_id) : QString::fromUtf8(NO_DATA);
          shown.emplace_back(meta.phone);
        }
        continue;
      }
      const QString text = cell_of(column, row[c]);
      shown.emplace_back(text);
      if (column == QLatin1String("action_unix_timestamp")) meta.date = text;
      else if (column == QLatin1String("info")) meta.name = text, has_info = true;
      else if (column == QLatin1String("price")) meta.price = text;
      else if (column == QLatin1String("cell")) meta.cell = text;
      else if (column == QLatin1String("shk")) meta.shk = text;
      else if (column == QLatin1String("status")) meta.status = text;
    }
    if (!has_info) meta.name = QString::fromUtf8(UNKNOWN_PRODUCT);
    shown.emplace_back(std::move(meta));
    out.rows.push_back(std::move(shown));
  }
  return out;
}

}  // namespace velkano::data::loader
