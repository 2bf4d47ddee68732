#pragma once

#include "app/data/db/connection.h"
#include "app/data/db/sql_value.h"
#include "app/data/decoding.h"
#include "app/data/loader/payload.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// What the three sections of the table loader share: value readers, placeholders, the buyer
// phone lookup, the 14-day cut-offs and the status payloads. Internal to the loader.
namespace velkano::db {
class Connection;
class Statement;
struct DatabaseSchema;
}  // namespace velkano::db

namespace velkano::data::loader {

using db::SqlValue;

inline constexpr char NO_DATA[] = "Нет данных";
inline constexpr char NO_CELL[] = "Без ячейки";
inline constexpr char UNKNOWN_PRODUCT[] = "Неизвестный товар";
inline constexpr char UNNAMED[] = "Без названия";
inline constexpr char NO_SHK[] = "Нет ШК";
inline constexpr char UNKNOWN_DATE[] = "Дата неизвестна";
inline constexpr char UNKNOWN_STATUS[] = "Статус неизвестен";
// What a section that has nothing to keep shows while RU Zadar's commits keep overtaking every
// read of it (the road's transient refusal, or RU Zadar's write outlasting the wait): that RU Zadar
// is writing, and that the section loads by itself, for its page asks again until a read fits.
inline constexpr char RU_ZADAR_WRITING[] = "RU Zadar записывает данные";
inline constexpr char LOADS_BY_ITSELF[] = "Раздел загрузится сам";
inline constexpr double EXPENSIVE_FROM = 10000.0;
// No statement carries more client identifiers than this.
inline constexpr int CLIENT_PARAMETER_LIMIT = 800;

struct LoadContext {
  const db::Connection& conn;
  const db::DatabaseSchema& schema;
  QDateTime now;
};

// Placeholder texts made once: a copy shares them.
const QString& no_data_text();
const QString& unknown_product_text();

// The text of a raw value without surrounding blanks; no value for NULL.
std::optional<QString> raw_text(const SqlValue& value);
// True for an identifier text that is not empty, "0", "None" or "NULL".
bool usable_id(const QString& text);
// A price as a number: 0 for NULL, an empty or zero value, and anything that is no number.
double price_number(const SqlValue& value);
// Money text of a number, or the value's own text when it is no number.
QString price_cell(const SqlValue& value);

// Texts kept by the UTF-8 bytes they were made from, found without copying the bytes.
struct Utf8Hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
using TextsByBytes = std::unordered_map<std::string, QString, Utf8Hash, std::equal_to<>>;

// Texts that repeat across the rows of one load (product names, money amounts), made once and
// shared by every row that shows them. Not worth it for texts of many distinct values (client
// ids): the lookup then costs more than the copy.
class SharedTexts final {
 public:
  SharedTexts();
  Q_DISABLE_COPY_MOVE(SharedTexts)

  // QString::fromUtf8(bytes).
  QString utf8(std::string_view bytes);
  // money_text(amount).
  QString money(double amount);
  // utf8() as a function, for extract_product_name_utf8.
  const TextOfUtf8& text_of() const { return text_of_; }

 private:
  TextsByBytes texts_;
  std::unordered_map<double, QString> money_;
  TextOfUtf8 text_of_;
};

// The same readers on a column of a statement's current row, reading integers and texts
// without making a SqlValue first; they give what the readers above give for stmt.column(c).
std::optional<QString> raw_text(const db::Statement& stmt, int column);
QString value_text(const db::Statement& stmt, int column);
double price_number(const db::Statement& stmt, int column);
QString price_cell(const db::Statement& stmt, int column, SharedTexts& texts);
// smart_decode of the column's value.
QString smart_decode_at(const db::Statement& stmt, int column);
// The first usable identifier among the `count` columns from `first`; empty when none.
QString first_usable_id(const db::Statement& stmt, int first, int count);
// extract_product_name of the column (a text read from its UTF-8 bytes, equal names shared).
QString product_name_at(const db::Statement& stmt, int column, SharedTexts& texts);
// product_name_at, "Неизвестный товар" when that gives nothing.
QString product_name_or_unknown(const db::Statement& stmt, int column, SharedTexts& texts);

// The results of a decoder for one load, kept per distinct integer or text value: for columns
// of few distinct values (cells, statuses, payment words) that repeat across thousands of rows.
// `Decode` must give the same text for the same value.
class ValueMemo final {
 public:
  using Decode = QString (*)(const SqlValue&);
  explicit ValueMemo(Decode decode) : decode_(decode) {}
  QString of(const db::Statement& stmt, int column);

 private:
  Decode decode_;
  TextsByBytes texts_;
  std::unordered_map<std::int64_t, QString> integers_;
};

// "?, ?, ..." with n marks.
QString placeholders(std::size_t n);
// Splits `ids` (sorted by the caller) into chunks of at most `size`.
std::vector<std::vector<QString>> chunks(const std::vector<QString>& ids, std::size_t size);

// One prepared statement per parameter count for a chunked look-up: a chunk of a size seen
// before reuses its statement. `sql_for(n)` gives the statement text for n parameters.
class StatementsBySize final {
 public:
  StatementsBySize(const db::Connection& conn, std::function<QString(std::size_t)> sql_for)
      : conn_(conn), sql_for_(std::move(sql_for)) {}
  Q_DISABLE_COPY_MOVE(StatementsBySize)
  // The statement for n parameters, reset and with no bindings.
  db::Statement& get(std::size_t n);

 private:
  const db::Connection& conn_;
  std::function<QString(std::size_t)> sql_for_;
  std::map<std::size_t, db::Statement> statements_;
};

// The phone of each client id from `buyers`; `ran` is false when the table lacks a phone or an
// id column (or no id was asked), and a database error empties the map.
struct PhoneBook {
  bool ran = false;
  QHash<QString, QString> phones;
  QString phone_of(const QString& client_id) const;
};
bool phone_lookup_possible(const db::DatabaseSchema& schema);
PhoneBook lookup_phones(const LoadContext& ctx, const QSet<QString>& client_ids);
// Looks up the phones of the usable client ids of the rows' product records (the last cell) and
// writes each row's phone into its record and into the cell `phone_cell` ("Нет данных" for a
// client without one).
void fill_phones(const LoadContext& ctx, std::vector<TableRow>& rows, std::size_t phone_cell);

// Goods on the way count from the local date 14 days ago, midnight ("YYYY-MM-DDT00:00:00").
QString on_way_cutoff_text(const QDateTime& now);
// Issued goods count from the moment 14 days ago, in milliseconds.
std::int64_t issued_cutoff_ms(const QDateTime& now);
// SQL of an issue time in milliseconds: a stored value above 10^11 is milliseconds, any other
// seconds. `column` is already qualified and quoted.
QString issued_time_ms_sql(const QString& column);

// A status payload of the data (TableKind::Status): one row (status, details).
LoadedTable status_payload(const QString& status, const QString& details);
// The status payload of a failed load (TableKind::LoadFailure): "Ошибка загрузки" and the
// failure's own message.
LoadedTable load_failure_payload(const QString& message);
// The status payload of a load that RU Zadar's writes kept from reading the file (a transient
// LoadFailure): RU_ZADAR_WRITING and LOADS_BY_ITSELF, never the database's own words.
LoadedTable ru_zadar_writing_payload();

}  // namespace velkano::data::loader
