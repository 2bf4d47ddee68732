/*
 * Turns stored values into display text. value_text picks the form by the stored kind and hands
 * reals to real_text, which takes the shortest scientific form and moves its decimal point.
 */
#include "app/data/db/sql_value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace velkano::db {

QString real_text(double value) {
  if (std::isnan(value)) return QStringLiteral("nan");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
  char buffer[64];
  // Without a precision, to_chars writes the fewest digits that read back as the same double:
  // 9999.99 becomes 9.99999e+03.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string sci(buffer, result.ptr);
  // sci = [-]d[.ddd]e(+|-)XX
  const auto e_pos = sci.find('e');
  const int exponent = std::atoi(sci.c_str() + e_pos + 1);
  std::string mantissa = sci.substr(0, e_pos);
  const bool negative = !mantissa.empty() && mantissa[0] == '-';
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  std::string out;
  if (exponent >= -4 && exponent < 16) {
    const int point = exponent + 1;  // digits before the decimal point
    // For 9999.99 the digits are 999999 and point is 4, so the text splits into 9999 and 99. For
    // 0.00012 point is -3, which puts three zeros before 12. For 1200.0 the digits 12 get two
    // zeros to reach point 4.
    if (point <= 0) {
      out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= static_cast<int>(digits.size())) {
      out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
    } else {
      out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
  }
  // Still empty only when the exponent lies outside -4 to 15.
  if (out.empty()) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char exp_text[16];
    std::snprintf(exp_text, sizeof exp_text, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out += exp_text;
  }
  if (negative) out.insert(out.begin(), '-');
  return QString::fromStdString(out);
}

QString value_text(const SqlValue& value) {
  struct Visitor {
    QString operator()(std::monostate) const { return {}; }
    QString operator()(std::int64_t v) const { return QString::number(v); }
    QString operator()(double v) const { return real_text(v); }
    QString operator()(const QString& v) const { return v; }
    QString operator()(const QByteArray& v) const { return QString::fromUtf8(v); }
  };
  return std::visit(Visitor{}, value);
}

}  // namespace velkano::db
