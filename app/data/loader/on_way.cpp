// The section "В пути": one row per item on its way to the point, with the client's phone and the
// product record hidden at the end.
#include "app/data/db/connection.h"
#include "app/data/db/processed_uids.h"
#include "app/data/db/schema.h"
#include "app/data/decoding.h"
#include "app/data/loader/sections.h"
#include "app/data/loader/text_rules.h"

#include <sqlite3.h>

namespace velkano::data::loader {

namespace {

// The table's name has the same text as the section key GOODS_ON_WAY, but here it only addresses
// the schema and the SQL.
const QString kOnWay = QStringLiteral("goods_on_way");

enum class Role { Shk, Client, Info, Payment, Price, Vendor };

struct RoleSpec {
  Role role;
  std::initializer_list<const char*> columns;
  const char* header;
};

// The order here fixes the order of the selected columns, the headers and the row's first cells,
// so one index serves all three.
const RoleSpec kRoles[] = {
    {Role::Shk, {"shk_code", "barcode"}, "ШК"},
    {Role::Client, {"buyer_sid", "buyer_id", "user_sid", "user_id"}, "ID клиента"},
    {Role::Info, {"info"}, "Описание"},
    {Role::Payment, {"is_paid", "payment_type"}, "Тип оплаты"},
    {Role::Price, {"price"}, "Цена"},
    {Role::Vendor, {"vendor_code", "sku"}, "Артикул"},
};

// The column found is kept because a payment read from is_paid needs another rule than one read
// from payment_type.
struct PresentRole {
  Role role;
  QString column;
  QString header;
};

// Matching ignores case and outer blanks, so " PAYMENT_BY_CARD " gives "Оплачено"; an unmatched
// value goes to advanced_translator untouched.
QString payment_type_text(const SqlValue& value) {
  const QString word = db::value_text(value).trimmed().toLower();
  if (word == QLatin1String("payment_by_cash")) return QStringLiteral("Оплата при получении");
  if (word == QLatin1String("payment_by_card")) return QStringLiteral("Оплачено");
  return advanced_translator(value);
}

// The display text of one present role's value in the current row.
class CellReader final {
 public:
  // Holds references to the role and the texts, so both must outlive the reader and the vector of
  // roles must not grow afterwards.
  CellReader(const PresentRole& role, SharedTexts& texts)
      : role_(role),
        texts_(texts),
        payments_(role.column == QLatin1String("is_paid") ? &format_paid_status : &payment_type_text) {}

  QString of(const db::Statement& stmt, int column) {
    const int type = stmt.column_type(column);
    // NULL ends here for each role: a NULL is_paid shows an empty cell, not the "Оплата при
    // получении" that format_paid_status would give.
    if (type == SQLITE_NULL) return {};
    switch (role_.role) {
      case Role::Price:
        return price_cell(stmt, column, texts_);
      case Role::Payment:
        return payments_.of(stmt, column);
      case Role::Info:
        return product_name_at(stmt, column, texts_);
      default:
        return smart_decode_at(stmt, column);
    }
  }

 private:
  const PresentRole& role_;
  SharedTexts& texts_;
  ValueMemo payments_;
};

}  // namespace

// Text must be one of the listed words, so the text "2" is unpaid while the integer 2 is paid. A
// blob counts as paid when it has bytes, whatever they are, and a value of another kind stays
// unpaid.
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
    // A role without a column gets neither header nor cell, so positions in a row vary with the
    // schema.
    if (!column.isEmpty()) roles.push_back({spec.role, column, QString::fromUtf8(spec.header)});
  }
  if (roles.empty()) return status_payload(QString::fromUtf8(NO_DATA), QStringLiteral("Нет подходящих столбцов"));

  QStringList select;
  for (const PresentRole& r : roles) select << db::quote_identifier(r.column);
  const bool has_uid = cols.count(QStringLiteral("item_uid")) > 0;
  // Selected after the roles to leave their indices alone: with four roles present they are
  // columns 0 to 3 and item_uid is column 4.
  if (has_uid) select << db::quote_identifier(QStringLiteral("item_uid"));
  QString sql =
      QStringLiteral("SELECT %1 FROM %2").arg(select.join(QStringLiteral(", ")), db::quote_identifier(kOnWay));
  QStringList conditions;
  std::vector<SqlValue> params;
  // In SQL a comparison with NULL is not true, so a row with a NULL status is left out too.
  if (cols.count(QStringLiteral("status"))) conditions << QStringLiteral("\"status\" != 'GOODS_DECLINED'");
  if (cols.count(QStringLiteral("status_updated"))) {
    conditions << QStringLiteral("\"status_updated\" >= ?");
    // Added together with its placeholder, so the values stay in the order in which bind_all needs
    // them.
    params.emplace_back(on_way_cutoff_text(ctx.now));
  }
  if (!conditions.isEmpty()) sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));

  // The position of a role in the row and in the statement, or -1 when the schema has no column
  // for it.
  auto role_at = [&](Role role) {
    for (std::size_t i = 0; i < roles.size(); ++i) {
      if (roles[i].role == role) return static_cast<int>(i);
    }
    return -1;
  };
  const int client_at = role_at(Role::Client);
  const int info_at = role_at(Role::Info);
  const int shk_at = role_at(Role::Shk);
  const int price_at = role_at(Role::Price);
  const int vendor_at = role_at(Role::Vendor);
  const int payment_at = role_at(Role::Payment);

  LoadedTable out;
  for (const PresentRole& r : roles) out.headers.push_back(r.header);
  out.headers.push_back(QStringLiteral("_hidden_phone"));
  out.headers.push_back(QStringLiteral("_hidden_product"));

  // Rows are made as they arrive (so the phone lookup asks for the client ids as shown); rows
  // whose goods RU Zadar already handles elsewhere are dropped once every id has been looked up,
  // and the phones are filled in last.
  static const QString source = QString::fromUtf8(GOODS_ON_WAY);
  SharedTexts texts;
  std::vector<CellReader> readers;
  readers.reserve(roles.size());
  for (const PresentRole& r : roles) readers.emplace_back(r, texts);
  // Equals the index of item_uid in the statement; it is read only when has_uid is true.
  const int uid_at = static_cast<int>(roles.size());
  std::vector<QString> uid_texts;
  std::vector<SqlValue> uids;
  {
    // The enclosing block ends the statement before the look-ups below use the same connection.
    db::Statement stmt = ctx.conn.prepare(sql);
    stmt.bind_all(params);
    while (stmt.step()) {
      TableRow row;
      row.reserve(out.headers.size());
      for (std::size_t i = 0; i < roles.size(); ++i) row.emplace_back(readers[i].of(stmt, static_cast<int>(i)));
      // Copies a text already placed in the row, so the record agrees with what is shown; -1 gives
      // an empty text.
      auto cell = [&](int at) { return at >= 0 ? std::get<QString>(row[static_cast<std::size_t>(at)]) : QString(); };
      ProductMeta meta;
      meta.name = info_at >= 0 ? cell(info_at) : unknown_product_text();
      meta.shk = cell(shk_at);
      meta.price = cell(price_at);
      meta.vendor_code = cell(vendor_at);
      meta.payment = cell(payment_at);
      meta.client_id = cell(client_at).trimmed();
      meta.source = source;
      row.emplace_back(QString());  // the phone
      row.emplace_back(std::move(meta));
      out.rows.push_back(std::move(row));
      if (has_uid) {
        // Grows in step with out.rows, so index i means the same row in both lists and in
        // uid_texts.
        uids.push_back(stmt.column(uid_at));
        uid_texts.push_back(db::value_text(uids.back()));
      }
    }
  }
  if (has_uid) {
    const QSet<QString> processed = db::fetch_processed_uids(ctx.conn, ctx.schema, {kOnWay}, uids);
    if (!processed.isEmpty()) {
      // Closes the gaps in place, keeping the order: if row 1 of 0, 1, 2 is processed, row 2 moves
      // to place 1 and the size becomes 2. The test against i avoids moving a row onto itself, and
      // uid_texts is still read by the old index.
      std::size_t kept = 0;
      for (std::size_t i = 0; i < out.rows.size(); ++i) {
        if (processed.contains(uid_texts[i])) continue;
        if (kept != i) out.rows[kept] = std::move(out.rows[i]);
        ++kept;
      }
      out.rows.resize(kept);
    }
  }

  // roles.size() is the index of the empty text added after the role cells; dropped rows are gone
  // by now and cost no look-up.
  fill_phones(ctx, out.rows, roles.size());
  return out;
}

}  // namespace velkano::data::loader
