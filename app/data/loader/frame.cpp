#include "app/data/loader/frame.h"

#include "app/data/db/connection.h"
#include "app/data/db/errors.h"
#include "app/data/db/schema.h"
#include "app/data/loader/text_rules.h"

#include <algorithm>
#include <cmath>

namespace velkano::data::loader {

std::optional<QString> raw_text(const SqlValue& value) {
  if (db::is_null(value)) return std::nullopt;
  return db::value_text(value).trimmed();
}

bool usable_id(const QString& text) {
  return !text.isEmpty() && text != QLatin1String("0") && text != QLatin1String("None") &&
         text != QLatin1String("NULL");
}

QString first_usable_id(const std::vector<SqlValue>& values) {
  for (const SqlValue& value : values) {
    const auto text = raw_text(value);
    if (text && usable_id(*text)) return *text;
  }
  return {};
}

namespace {
std::optional<double> number_of(const SqlValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&value)) return std::isfinite(*d) ? std::optional(*d) : std::nullopt;
  if (const auto* s = std::get_if<QString>(&value)) {
    bool ok = false;
    const double n = s->trimmed().toDouble(&ok);
    if (ok && std::isfinite(n)) return n;
  }
  return std::nullopt;
}
}  // namespace

double price_number(const SqlValue& value) { return number_of(value).value_or(0.0); }

QString price_cell(const SqlValue& value) {
  if (const auto n = number_of(value)) return money_text(*n);
  return db::value_text(value);
}

QString placeholders(std::size_t n) {
  QString out;
  out.reserve(static_cast<qsizetype>(n * 3));
  for (std::size_t i = 0; i < n; ++i) out += i ? QStringLiteral(", ?") : QStringLiteral("?");
  return out;
}

std::vector<std::vector<QString>> chunks(const std::vector<QString>& ids, std::size_t size) {
  std::vector<std::vector<QString>> out;
  for (std::size_t start = 0; start < ids.size(); start += size) {
    out.emplace_back(ids.begin() + static_cast<std::ptrdiff_t>(start),
                     ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), start + size)));
  }
  return out;
}

QString PhoneBook::phone_of(const QString& client_id) const {
  if (client_id.isEmpty()) return QString::fromUtf8(NO_DATA);
  return phones.value(client_id, QString::fromUtf8(NO_DATA));
}

namespace {
const char* const kBuyerIdColumns[] = {"id", "buyer_id", "buyer_sid", "user_id", "user_sid", "sid"};

std::vector<QString> buyer_id_columns(const db::DatabaseSchema& schema) {
  std::vector<QString> out;
  for (const char* name : kBuyerIdColumns) {
    if (schema.has_column(QStringLiteral("buyers"), QString::fromUtf8(name))) out.push_back(QString::fromUtf8(name));
  }
  return out;
}
}  // namespace

bool phone_lookup_possible(const db::DatabaseSchema& schema) {
  return !schema.first_column(QStringLiteral("buyers"), {"mobile", "phone"}).isEmpty() &&
         !buyer_id_columns(schema).empty();
}

PhoneBook lookup_phones(const LoadContext& ctx, const QSet<QString>& client_ids) {
  PhoneBook book;
  const QString phone = ctx.schema.first_column(QStringLiteral("buyers"), {"mobile", "phone"});
  const std::vector<QString> id_columns = buyer_id_columns(ctx.schema);
  if (phone.isEmpty() || id_columns.empty() || client_ids.isEmpty()) return book;
  book.ran = true;

  std::vector<QString> ids(client_ids.begin(), client_ids.end());
  std::sort(ids.begin(), ids.end(), [](const QString& a, const QString& b) { return compare_code_points(a, b) < 0; });
  const std::size_t chunk_size = std::max<std::size_t>(1, CLIENT_PARAMETER_LIMIT / id_columns.size());
  QStringList select;
  for (const QString& c : id_columns) select << db::quote_identifier(c);
  select << db::quote_identifier(phone);
  const QString head = QStringLiteral("SELECT %1 FROM %2 WHERE ")
                           .arg(select.join(QStringLiteral(", ")), db::quote_identifier(QStringLiteral("buyers")));
  try {
    for (const auto& chunk : chunks(ids, chunk_size)) {
      QStringList conditions;
      std::vector<SqlValue> params;
      for (const QString& c : id_columns) {
        conditions << db::quote_identifier(c) + QStringLiteral(" IN (") + placeholders(chunk.size()) + QLatin1Char(')');
        for (const QString& id : chunk) params.emplace_back(id);
      }
      for (const db::SqlRow& row : ctx.conn.query(head + conditions.join(QStringLiteral(" OR ")), params)) {
        const auto text = raw_text(row.back());
        const QString phone_text = !text || text->isEmpty() || *text == QLatin1String("None") || *text == QLatin1String("NULL")
                                       ? QString::fromUtf8(NO_DATA)
                                       : *text;
        for (std::size_t i = 0; i + 1 < row.size(); ++i) {
          const auto id = raw_text(row[i]);
          if (id && usable_id(*id)) book.phones.insert(*id, phone_text);
        }
      }
    }
  } catch (const db::DatabaseError&) {
    book.phones.clear();
  }
  return book;
}

QString on_way_cutoff_text(const QDateTime& now) {
  return now.toLocalTime().date().addDays(-14).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:00");
}

std::int64_t issued_cutoff_ms(const QDateTime& now) { return now.toMSecsSinceEpoch() - 14LL * 86400LL * 1000LL; }

QString issued_time_ms_sql(const QString& column) {
  return QStringLiteral("(CASE WHEN ABS(%1) > 100000000000 THEN %1 ELSE %1 * 1000 END)").arg(column);
}

LoadedTable status_payload(const QString& status, const QString& details, bool transient) {
  LoadedTable out;
  out.headers = {QStringLiteral("Статус"), QStringLiteral("Детали")};
  out.rows.push_back({status, details});
  out.transient = transient;
  return out;
}

}  // namespace velkano::data::loader
