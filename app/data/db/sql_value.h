#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <variant>

// A value as SQLite stores it: NULL, an integer, a real, a text or a blob. RU Zadar's columns are
// loosely typed (a price may be 10000, 9999.99 or "9999.99"), so readers keep the stored kind and
// decide per role how to read it.
namespace velkano::db {

using SqlValue = std::variant<std::monostate, std::int64_t, double, QString, QByteArray>;

inline bool is_null(const SqlValue& value) { return std::holds_alternative<std::monostate>(value); }

// The display text of a stored value: empty for NULL, an integer as its decimal digits, a real in
// its shortest round-trip form with at least one decimal ("12.0", "9999.99", "1e+16"), a text as
// stored, a blob read as UTF-8.
QString value_text(const SqlValue& value);

// The shortest digits that read back as `value`: in plain decimals, with at least one digit after
// the point, for a decimal exponent from -4 to 15 ("12.0", "0.5", "1234567890123456.0"); else as
// one digit, the other digits after a point, "e", a sign and an exponent of at least two digits
// ("1e-05", "1.5e+16"); "inf", "-inf" and "nan" for the values that are no number.
QString real_text(double value);

}  // namespace velkano::db
