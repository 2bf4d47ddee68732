#pragma once

#include "app/data/db/sql_value.h"
#include "app/data/loader/payload.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

// What the three sections of the table loader share: value readers, placeholders, the buyer
// phone lookup, the 14-day cut-offs and the status payloads. Internal to the loader.
namespace velkano::db {
class Connection;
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
inline constexpr double EXPENSIVE_FROM = 10000.0;
// No statement carries more client identifiers than this.
inline constexpr int CLIENT_PARAMETER_LIMIT = 800;

struct LoadContext {
  const db::Connection& conn;
  const db::DatabaseSchema& schema;
  QDateTime now;
};

// The text of a raw value without surrounding blanks; no value for NULL.
std::optional<QString> raw_text(const SqlValue& value);
// True for an identifier text that is not empty, "0", "None" or "NULL".
bool usable_id(const QString& text);
// The first usable identifier among `values`; empty when none.
QString first_usable_id(const std::vector<SqlValue>& values);
// A price as a number: 0 for NULL, an empty or zero value, and anything that is no number.
double price_number(const SqlValue& value);
// Money text of a number, or the value's own text when it is no number.
QString price_cell(const SqlValue& value);

// "?, ?, ..." with n marks.
QString placeholders(std::size_t n);
// Splits `ids` (sorted by the caller) into chunks of at most `size`.
std::vector<std::vector<QString>> chunks(const std::vector<QString>& ids, std::size_t size);

// The phone of each client id from `buyers`; `ran` is false when the table lacks a phone or an
// id column (or no id was asked), and a database error empties the map.
struct PhoneBook {
  bool ran = false;
  QHash<QString, QString> phones;
  QString phone_of(const QString& client_id) const;
};
bool phone_lookup_possible(const db::DatabaseSchema& schema);
PhoneBook lookup_phones(const LoadContext& ctx, const QSet<QString>& client_ids);

// Goods on the way count from the local date 14 days ago, midnight ("YYYY-MM-DDT00:00:00").
QString on_way_cutoff_text(const QDateTime& now);
// Issued goods count from the moment 14 days ago, in milliseconds.
std::int64_t issued_cutoff_ms(const QDateTime& now);
// SQL of an issue time in milliseconds: a stored value above 10^11 is milliseconds, any other
// seconds. `column` is already qualified and quoted.
QString issued_time_ms_sql(const QString& column);

LoadedTable status_payload(const QString& status, const QString& details, bool transient = false);

}  // namespace velkano::data::loader
