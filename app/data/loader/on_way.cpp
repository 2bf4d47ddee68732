// The section "В пути": one row per item on its way to the point, with the client's phone and the
// product record hidden at the end.
#include "app/data/db/connection.h"
#include "app/data/db/processed_uids.h"
#include "app/data/db/schema.h"
#include "app/data/decoding.h"
#include "app/data/loader/sections.h"

namespace velkano::data::loader {

namespace {

const QString kOnWay = QStringLiteral("goods_on_way");

enum class Role { Shk, Client, Info, Payment, Price, Vendor };

struct RoleSpec {
  Role role;
  std::initializer_list<const char*> columns;
  const char* header;
};

const RoleSpec kRoles[] = {
    {Role::Shk, {"shk_code", "barcode"}, "ШК"},
    {Role::Client, {"buyer_sid", "buyer_id", "user_sid", "user_id"}, "ID клиента"},
    {Role::Info, {"info"}, "Описание"},
    {Role::Payment, {"is_paid", "payment_type"}, "Тип оплаты"},
    {Role::Price, {"price"}, "Цена"},
    {Role::Vendor, {"vendor_code", "sku"}, "Артикул"},
};

struct PresentRole {
  Role role;
  QString column;
  QString header;
};

QString payment_text(const QString& column, const SqlValue& value) {
  if (column == QLatin1String("is_paid")) return format_paid_status(value);
  const QString word = db::value_text(value).trimmed().toLower();
  if (word == QLatin1String("payment_by_cash")) return QStringLiteral("Оплата при получении");
  if (word == QLatin1String("payment_by_card")) return QStringLiteral("Оплачено");
  return advanced_translator(value);
}

QString cell_of(const PresentRole& role, const SqlValue& value) {
  if (db::is_null(value)) return {};
  switch (role.role) {
    case Role::Price:
      return price_cell(value);
    case Role::Payment:
      return payment_text(role.column, value);
    case Role::Info:
      return extract_product_name(value);
    default:
      return smart_decode(value);
  }
}

}  // namespace

QString format_paid_status(const SqlValue& value) {
  static const QSet<QString> paid{"1", "yes", "paid", "true", "оплачено"};
  bool is_paid = false;
  if (const auto* text = std::get_if<QString>(&value)) {
    is_paid = paid.contains(text->trimmed().toLower());
  } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
    is_paid = *i != 0;
  } else if (const auto* d = std::get_if<double>(&value)) {
    is_paid = *d != 0.0;
  } else if (const auto* b = std::get_if<QByteArray>(&value)) {
    is_paid = !b->isEmpty();
  }
  return is_paid ? QStringLiteral("Оплачено") : QStringLiteral("Оплата при получении");
}

LoadedTable load_on_way(const LoadContext& ctx) {
  const auto& cols = ctx.schema.columns(kOnWay);
  std::vector<PresentRole> roles;
  for (const RoleSpec& spec : kRoles) {
    const QString column = ctx.schema.first_column(kOnWay, spec.columns);
    if (!column.isEmpty()) roles.push_back({spec.role, column, QString::fromUtf8(spec.header)});
  }
  if (roles.empty()) return status_payload(QString::fromUtf8(NO_DATA), QStringLiteral("Нет подходящих столбцов"));

  QStringList select;
  for (const PresentRole& r : roles) select << db::quote_identifier(r.column);
  const bool has_uid = cols.count(QStringLiteral("item_uid")) > 0;
  if (has_uid) select << db::quote_identifier(QStringLiteral("item_uid"));
  QString sql = QStringLiteral("SELECT %1 FROM %2").arg(select.join(QStringLiteral(", ")), db::quote_identifier(kOnWay));
  QStringList conditions;
  std::vector<SqlValue> params;
  if (cols.count(QStringLiteral("status"))) conditions << QStringLiteral("\"status\" != 'GOODS_DECLINED'");
  if (cols.count(QStringLiteral("status_updated"))) {
    conditions << QStringLiteral("\"status_updated\" >= ?");
    params.emplace_back(on_way_cutoff_text(ctx.now));
  }
  if (!conditions.isEmpty()) sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
  std::vector<db::SqlRow> rows = ctx.conn.query(sql, params);

  if (has_uid) {
    std::vector<SqlValue> uids;
    uids.reserve(rows.size());
    for (const auto& row : rows) uids.push_back(row.back());
    const QSet<QString> processed = db::fetch_processed_uids(ctx.conn, ctx.schema, {kOnWay}, uids);
    if (!processed.isEmpty()) {
      std::erase_if(rows, [&](const db::SqlRow& row) { return processed.contains(db::value_text(row.back())); });
    }
  }

  // Display cells first, so the phone lookup asks for the client ids as shown.
  std::vector<std::vector<QString>> cells;
  cells.reserve(rows.size());
  int client_at = -1;
  for (std::size_t i = 0; i < roles.size(); ++i) {
    if (roles[i].role == Role::Client) client_at = static_cast<int>(i);
  }
  QSet<QString> clients;
  for (const auto& row : rows) {
    std::vector<QString> shown;
    shown.reserve(roles.size());
    for (std::size_t i = 0; i < roles.size(); ++i) shown.push_back(cell_of(roles[i], row[i]));
    if (client_at >= 0 && usable_id(shown[static_cast<std::size_t>(client_at)].trimmed())) {
      clients.insert(shown[static_cast<std::size_t>(client_at)].trimmed());
    }
    cells.push_back(std::move(shown));
  }
  const PhoneBook phones =
      client_at >= 0 && phone_lookup_possible(ctx.schema) ? lookup_phones(ctx, clients) : PhoneBook{};

  LoadedTable out;
  for (const PresentRole& r : roles) out.headers.push_back(r.header);
  out.headers.push_back(QStringLiteral("_hidden_phone"));
  out.headers.push_back(QStringLiteral("_hidden_product"));
  out.rows.reserve(cells.size());
  for (auto& shown : cells) {
    auto cell = [&](Role role) -> std::optional<QString> {
      for (std::size_t i = 0; i < roles.size(); ++i) {
        if (roles[i].role == role) return shown[i];
      }
      return std::nullopt;
    };
    const QString client = cell(Role::Client).value_or(QString()).trimmed();
    const QString phone = usable_id(client) ? phones.phone_of(client) : QString::fromUtf8(NO_DATA);
    ProductMeta meta;
    meta.name = cell(Role::Info).value_or(QString::fromUtf8(UNKNOWN_PRODUCT));
    meta.shk = cell(Role::Shk).value_or(QString());
    meta.price = cell(Role::Price).value_or(QString());
    meta.vendor_code = cell(Role::Vendor).value_or(QString());
    meta.payment = cell(Role::Payment).value_or(QString());
    meta.client_id = client;
    meta.phone = phone;
    meta.source = QString::fromUtf8(GOODS_ON_WAY);
    TableRow row;
    row.reserve(shown.size() + 2);
    for (QString& text : shown) row.emplace_back(std::move(text));
    row.emplace_back(phone);
    row.emplace_back(std::move(meta));
    out.rows.push_back(std::move(row));
  }
  return out;
}

}  // namespace velkano::data::loader
