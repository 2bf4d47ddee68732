/*
 * Turns SQLite column values into the texts and numbers that table rows show, and supplies the
 * buyer phone look-up, the 14-day cut-offs and the status payloads. The statement readers branch
 * on the column's storage class: common classes are read straight from the statement, and what
 * remains goes to the matching reader of a general SqlValue. SharedTexts and ValueMemo keep
 * results across the rows of a load, so repeated values are converted once. The phone look-up
 * comes after the rows are built: it gathers their client ids, queries `buyers` in chunks through
 * StatementsBySize and writes the phones back into the rows.
 */
#include "app/data/loader/frame.h"

#include "app/data/db/connection.h"
#include "app/data/db/errors.h"
#include "app/data/db/schema.h"
#include "app/data/decoding.h"
#include "app/data/loader/text_rules.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velkano::data::loader {

// NULL and blank stay distinct here: NULL gives no value, while a text of blanks gives an empty
// QString.
std::optional<QString> raw_text(const SqlValue& value) {
  if (db::is_null(value)) return std::nullopt;
  return db::value_text(value).trimmed();
}

// The comparison is exact, so callers trim first: " 0" or "none" would pass as usable.
bool usable_id(const QString& text) {
  return !text.isEmpty() && text != QLatin1String("0") && text != QLatin1String("None") &&
         text != QLatin1String("NULL");
}

const QString& no_data_text() {
  static const QString text = QString::fromUtf8(NO_DATA);
  return text;
}

const QString& unknown_product_text() {
  static const QString text = QString::fromUtf8(UNKNOWN_PRODUCT);
  return text;
}

std::optional<QString> raw_text(const db::Statement& stmt, int column) {
  switch (stmt.column_type(column)) {
    case SQLITE_NULL:
      return std::nullopt;
    case SQLITE_INTEGER:
      return QString::number(stmt.column_int64(column));
    case SQLITE_TEXT: {
      const std::string_view utf8 = stmt.column_utf8(column);
      return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).trimmed();
    }
    default:
      return raw_text(stmt.column(column));
  }
}

// Unlike raw_text, this keeps surrounding blanks and turns NULL into an empty text instead of no
// value.
QString value_text(const db::Statement& stmt, int column) {
  switch (stmt.column_type(column)) {
    case SQLITE_NULL:
      return {};
    case SQLITE_INTEGER:
      return QString::number(stmt.column_int64(column));
    case SQLITE_TEXT: {
      const std::string_view utf8 = stmt.column_utf8(column);
      return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    }
    default:
      return db::value_text(stmt.column(column));
  }
}

namespace {

// A price text of the shape -?[0-9]+(\.[0-9]+)? between ASCII blanks, as QString::toDouble reads
// it (both round correctly); no value for any other text, which then goes the general way.
std::optional<double> plain_decimal(std::string_view utf8) {
  bool ascii_ends = false;
  const std::string_view text = trim_ascii(utf8, &ascii_ends);
  // A text whose ends are not reported as ASCII takes the general way, because QString::trimmed
  // also strips Unicode blanks such as U+00A0. The cap of 40 characters keeps the value far inside
  // the range of a double.
  if (!ascii_ends || text.empty() || text.size() > 40) return std::nullopt;
  std::size_t i = text[0] == '-' ? 1 : 0;
  const std::size_t int_start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  // At least one digit must come before the point, so "-", ".5" and "+5" are refused here.
  if (i == int_start) return std::nullopt;
  if (i < text.size()) {
    if (text[i] != '.') return std::nullopt;
    const std::size_t fraction_start = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // Digits must follow the point and reach the end: "12.50" passes, while "12." and "1.2.3" do
    // not.
    if (i == fraction_start || i != text.size()) return std::nullopt;
  }
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

double price_number(const db::Statement& stmt, int column) {
  switch (stmt.column_type(column)) {
    case SQLITE_INTEGER:
      return static_cast<double>(stmt.column_int64(column));
    case SQLITE_TEXT:
      // A text refused here, such as "1e3", is not yet a failure: the SqlValue reader below still
      // parses it as 1000.
      if (const auto value = plain_decimal(stmt.column_utf8(column))) return *value;
      break;
    default:
      break;
  }
  return price_number(stmt.column(column));
}

QString price_cell(const db::Statement& stmt, int column, SharedTexts& texts) {
  switch (stmt.column_type(column)) {
    case SQLITE_INTEGER:
      return texts.money(static_cast<double>(stmt.column_int64(column)));
    case SQLITE_FLOAT:
      // An infinite value leaves the switch, and the general reader then shows its own text
      // instead of a money text.
      if (const double value = stmt.column_double(column); std::isfinite(value)) return texts.money(value);
      break;
    case SQLITE_TEXT:
      if (const auto value = plain_decimal(stmt.column_utf8(column))) return texts.money(*value);
      break;
    default:
      break;
  }
  return price_cell(stmt.column(column));
}

QString smart_decode_at(const db::Statement& stmt, int column) {
  switch (stmt.column_type(column)) {
    case SQLITE_NULL:
      return {};
    case SQLITE_INTEGER: {
      const std::int64_t value = stmt.column_int64(column);
      // Zero counts as no value and gives an empty text, while 15 gives "15".
      return value == 0 ? QString() : QString::number(value);
    }
    case SQLITE_TEXT:
      return smart_decode_utf8(stmt.column_utf8(column));
    default:
      return smart_decode(stmt.column(column));
  }
}

// The stored function captures `this`, so it would point at the wrong object after a copy or move;
// the class disables both.
SharedTexts::SharedTexts() : text_of_([this](std::string_view bytes) { return utf8(bytes); }) {}

QString SharedTexts::utf8(std::string_view bytes) {
  // The transparent hash lets the map be searched by the view itself, and a std::string key is
  // built only on a miss.
  auto it = texts_.find(bytes);
  if (it == texts_.end()) {
    it =
        texts_.emplace(std::string(bytes), QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()))).first;
  }
  return it->second;
}

QString SharedTexts::money(double amount) {
  // The text depends only on the whole roubles the amount rounds to.
  const double roubles = std::nearbyint(amount);
  // Non-finite amounts bypass the map. NaN never equals itself, so as a key it would never be
  // found again and would add an entry on each call.
  if (!std::isfinite(roubles)) return money_text(amount);
  // 1499.6 and 1500.3 both round to 1500, so the second call returns the text made for the first.
  auto it = money_.find(roubles);
  if (it == money_.end()) it = money_.emplace(roubles, money_text(amount)).first;
  return it->second;
}

QString first_usable_id(const db::Statement& stmt, int first, int count) {
  for (int c = first; c < first + count; ++c) {
    // Inside this switch `continue` rejects the column and moves to the next one, while `break`
    // leaves the decision to the general reader below. Columns holding NULL, "0" and " 77 " give
    // "77".
    switch (stmt.column_type(c)) {
      case SQLITE_NULL:
        continue;
      case SQLITE_INTEGER:
        // Its text is usable unless it is "0".
        if (const std::int64_t value = stmt.column_int64(c); value != 0) return QString::number(value);
        continue;
      case SQLITE_TEXT: {
        bool ascii_ends = false;
        const std::string_view text = trim_ascii(stmt.column_utf8(c), &ascii_ends);
        if (ascii_ends) {
          if (text.empty() || text == "0" || text == "None" || text == "NULL") continue;
          return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        }
        break;
      }
      default:
        break;
    }
    const auto text = raw_text(stmt, c);
    if (text && usable_id(*text)) return *text;
  }
  return {};
}

QString product_name_at(const db::Statement& stmt, int column, SharedTexts& texts) {
  if (stmt.column_type(column) == SQLITE_TEXT)
    return extract_product_name_utf8(stmt.column_utf8(column), texts.text_of());
  return extract_product_name(stmt.column(column));
}

QString product_name_or_unknown(const db::Statement& stmt, int column, SharedTexts& texts) {
  QString name = product_name_at(stmt, column, texts);
  return name.isEmpty() ? unknown_product_text() : name;
}

// Integers and texts have separate maps, so integer 5 and text "5" are decoded independently.
// Texts are keyed by their raw bytes, so " A" and "A" are two entries. Other storage classes, NULL
// included, are decoded on each call.
QString ValueMemo::of(const db::Statement& stmt, int column) {
  switch (stmt.column_type(column)) {
    case SQLITE_INTEGER: {
      const std::int64_t value = stmt.column_int64(column);
      auto it = integers_.find(value);
      if (it == integers_.end()) it = integers_.emplace(value, decode_(SqlValue{value})).first;
      return it->second;
    }
    case SQLITE_TEXT: {
      const std::string_view utf8 = stmt.column_utf8(column);
      auto it = texts_.find(utf8);
      if (it == texts_.end()) {
        const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        it = texts_.emplace(std::string(utf8), decode_(SqlValue{text})).first;
      }
      return it->second;
    }
    default:
      return decode_(stmt.column(column));
  }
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

// A text such as "abc" counts as 0 here, while price_cell shows it unchanged.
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
  // `size` must be at least 1, or `start` would never advance. Five ids with size 2 give chunks of
  // 2, 2 and 1; no ids give no chunks.
  for (std::size_t start = 0; start < ids.size(); start += size) {
    out.emplace_back(ids.begin() + static_cast<std::ptrdiff_t>(start),
                     ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), start + size)));
  }
  return out;
}

// Chunked look-ups need at most two sizes, the full chunk and a shorter last one. The returned
// reference survives later calls because std::map does not move its nodes, but a call with the
// same n resets that statement and ends any reading in progress.
db::Statement& StatementsBySize::get(std::size_t n) {
  auto it = statements_.find(n);
  if (it == statements_.end()) {
    it = statements_.emplace(n, conn_.prepare(sql_for_(n))).first;
  } else {
    it->second.reset();
  }
  return it->second;
}

// An empty book answers with the placeholder for any id, so callers need no special case after a
// failed or skipped look-up.
QString PhoneBook::phone_of(const QString& client_id) const {
  if (client_id.isEmpty()) return no_data_text();
  const auto it = phones.constFind(client_id);
  return it == phones.constEnd() ? no_data_text() : *it;
}

namespace {
const char* const kBuyerIdColumns[] = {"id", "buyer_id", "buyer_sid", "user_id", "user_sid", "sid"};

// The order of the result matters to lookup_phones: it fixes both the selected columns and the
// blocks of bound parameters.
std::vector<QString> buyer_id_columns(const db::DatabaseSchema& schema) {
  std::vector<QString> out;
  for (const char* name : kBuyerIdColumns) {
    if (schema.has_column(QStringLiteral("buyers"), QString::fromUtf8(name))) out.push_back(QString::fromUtf8(name));
  }
  return out;
}
}  // namespace

// Tests the same schema conditions as lookup_phones, so that a caller can decide on a phone column
// before it has any client ids. The two must change together.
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
  // A QSet has no fixed order; sorting makes equal sets of ids give the same chunks.
  std::sort(ids.begin(), ids.end(), [](const QString& a, const QString& b) { return compare_code_points(a, b) < 0; });
  // Each id is bound once per id column, so the parameter limit is divided by the column count.
  // With six columns that is 800 / 6 = 133 ids, or 798 parameters.
  const std::size_t chunk_size = std::max<std::size_t>(1, CLIENT_PARAMETER_LIMIT / id_columns.size());
  QStringList select;
  for (const QString& c : id_columns) select << db::quote_identifier(c);
  select << db::quote_identifier(phone);
  const QString head = QStringLiteral("SELECT %1 FROM %2 WHERE ")
                           .arg(select.join(QStringLiteral(", ")), db::quote_identifier(QStringLiteral("buyers")));
  // Each id is encoded once and bound without a copy, once per id column.
  std::vector<QByteArray> utf8(ids.size());
  // The statements borrow these bytes, so the vector is filled before the first binding and must
  // stay unchanged until the last step.
  for (std::size_t i = 0; i < ids.size(); ++i) utf8[i] = ids[i].toUtf8();
  // For two id columns and n = 2 the condition reads: id IN (?, ?) OR buyer_id IN (?, ?).
  StatementsBySize statements(ctx.conn, [&](std::size_t n) {
    QStringList conditions;
    for (const QString& c : id_columns) {
      conditions << db::quote_identifier(c) + QStringLiteral(" IN (") + placeholders(n) + QLatin1Char(')');
    }
    return head + conditions.join(QStringLiteral(" OR "));
  });
  // The phone is selected after the id columns, so its index equals their count.
  const int phone_at = static_cast<int>(id_columns.size());
  try {
    for (std::size_t start = 0; start < ids.size(); start += chunk_size) {
      const std::size_t n = std::min(chunk_size, ids.size() - start);
      db::Statement* stmt = &statements.get(n);
      for (std::size_t c = 0; c < id_columns.size(); ++c) {
        // Parameters count from 1 and lie in blocks of n, one per id column. With n = 3, the first
        // id of the second column gets 1 * 3 + 0 + 1 = 4.
        for (std::size_t i = 0; i < n; ++i) stmt->bind_utf8_static(static_cast<int>(c * n + i) + 1, utf8[start + i]);
      }
      while (stmt->step()) {
        const auto text = raw_text(*stmt, phone_at);
        const QString phone_text =
            !text || text->isEmpty() || *text == QLatin1String("None") || *text == QLatin1String("NULL")
                ? no_data_text()
                : *text;
        // The row does not tell which column matched, so the phone is stored under each usable id
        // it carries. When rows share an id, the one read last wins.
        for (int i = 0; i < phone_at; ++i) {
          const auto id = raw_text(*stmt, i);
          if (id && usable_id(*id)) book.phones.insert(*id, phone_text);
        }
      }
    }
  } catch (const db::DatabaseError&) {
    // Results of earlier chunks are dropped too, so a failure partway does not leave phones for
    // some clients only. `ran` stays true.
    book.phones.clear();
  }
  return book;
}

// Each row must end with its ProductMeta cell, and `phone_cell` must be a valid index in it. The
// first pass gathers distinct ids so that one look-up serves all rows; the second writes the
// answers.
void fill_phones(const LoadContext& ctx, std::vector<TableRow>& rows, std::size_t phone_cell) {
  QSet<QString> ids;
  for (const auto& row : rows) {
    const QString& id = cell_record<ProductMeta>(row.back())->client_id;
    if (usable_id(id)) ids.insert(id);
  }
  const PhoneBook phones = lookup_phones(ctx, ids);
  for (auto& row : rows) {
    ProductMeta& meta = std::get<Boxed<ProductMeta>>(row.back()).edit();
    meta.phone = usable_id(meta.client_id) ? phones.phone_of(meta.client_id) : no_data_text();
    row[phone_cell] = meta.phone;
  }
}

QString on_way_cutoff_text(const QDateTime& now) {
  // The days are subtracted from the local calendar date, so the hour of `now` has no effect: any
  // time on the 20th gives midnight of the 6th.
  return now.toLocalTime().date().addDays(-14).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:00");
}

// This is an exact span of 1,209,600,000 ms, so the time of day is kept, unlike in
// on_way_cutoff_text.
std::int64_t issued_cutoff_ms(const QDateTime& now) { return now.toMSecsSinceEpoch() - 14LL * 86400LL * 1000LL; }

// 1700000000 is taken as seconds and multiplied to 1700000000000, a value that would itself pass
// unchanged. NULL takes the ELSE branch and stays NULL.
QString issued_time_ms_sql(const QString& column) {
  return QStringLiteral("(CASE WHEN ABS(%1) > 100000000000 THEN %1 ELSE %1 * 1000 END)").arg(column);
}

LoadedTable status_payload(const QString& status, const QString& details) {
  LoadedTable out;
  out.headers = {QStringLiteral("Статус"), QStringLiteral("Детали")};
  out.rows.push_back({status, details});
  out.kind = TableKind::Status;
  return out;
}

LoadedTable load_failure_payload(const QString& message) {
  LoadedTable out = status_payload(QStringLiteral("Ошибка загрузки"), message);
  out.kind = TableKind::LoadFailure;
  return out;
}

LoadedTable ru_zadar_writing_payload() {
  LoadedTable out = status_payload(QString::fromUtf8(RU_ZADAR_WRITING), QString::fromUtf8(LOADS_BY_ITSELF));
  out.kind = TableKind::LoadFailure;
  // The kind is the same as for an ordinary failed load; this flag is what tells the two apart.
  out.transient = true;
  return out;
}

}  // namespace velkano::data::loader
