#include "app/data/table/text_rules.h"

#include "app/data/loader/text_rules.h"

#include <QChar>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

namespace velkano::data::table {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Optional sign, digits with an optional fraction (or a fraction alone), optional exponent.
bool is_decimal_number(const std::string& s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && is_ascii_digit(s[i])) ++i, ++digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && is_ascii_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < n && is_ascii_digit(s[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == n;
}

// The number of a money or number text, when it is one.
bool parse_number(QStringView trimmed, double& out) {
  std::string ascii;
  ascii.reserve(static_cast<std::size_t>(trimmed.size()));
  for (const QChar c : trimmed) {
    const char16_t u = c.unicode();
    if (u == u' ' || u == u'\u00A0' || u == u'\u20BD' || u == u',') continue;
    if (u > 0x7F) return false;
    ascii.push_back(static_cast<char>(u));
  }
  if (!is_decimal_number(ascii)) return false;
  const char* begin = ascii.data();
  const char* end = begin + ascii.size();
  if (*begin == '+') ++begin;
  // from_chars reads the C form regardless of the locale; a huge exponent gives infinity, which
  // still orders correctly among the numbers.
  const auto result = std::from_chars(begin, end, out);
  if (result.ec == std::errc::result_out_of_range) {
    const std::size_t e = ascii.find_first_of("eE");
    const bool underflow = e != std::string::npos && ascii[e + 1] == '-';
    const double magnitude = underflow ? 0.0 : std::numeric_limits<double>::infinity();
    out = *begin == '-' ? -magnitude : magnitude;
    return true;
  }
  return result.ec == std::errc() && result.ptr == end;
}

// One shared text: equal without looking at it.
bool same_storage(const QString& a, const QString& b) { return a.size() == b.size() && a.constData() == b.constData(); }

// Texts shorter than this compare quickly anyway; TableSortKeys shares only the longer ones.
constexpr qsizetype kSharedKeyLength = 64;

}  // namespace

bool operator<(const TableSortKey& a, const TableSortKey& b) {
  if (a.is_text != b.is_text) return !a.is_text;
  if (!a.is_text) return a.number < b.number;
  return !same_storage(a.text, b.text) && data::compare_code_points(a.text, b.text) < 0;
}

bool operator==(const TableSortKey& a, const TableSortKey& b) {
  if (a.is_text != b.is_text) return false;
  return a.is_text ? same_storage(a.text, b.text) || a.text == b.text : a.number == b.number;
}

TableSortKey TableSortKeys::operator()(const QString& cell_text) {
  if (cell_text.size() < kSharedKeyLength) return table_sort_key(cell_text);
  const auto [at, added] = seen_.try_emplace(cell_text.constData());
  // The same storage with another length is another text (seen through a raw-data string).
  if (added || at->second.cell.size() != cell_text.size()) at->second = Seen{cell_text, table_sort_key(cell_text)};
  return at->second.key;
}

TableSortKey table_sort_key(QStringView cell_text) {
  const QStringView trimmed = cell_text.trimmed();
  TableSortKey key;
  if (parse_number(trimmed, key.number)) {
    key.is_text = false;
    return key;
  }
  key.number = 0.0;
  key.text = trimmed.toString().toLower();
  return key;
}

QString normalize_phone_digits(QStringView value) {
  QString digits;
  digits.reserve(value.size());
  for (qsizetype i = 0; i < value.size(); ++i) {
    char32_t cp = value[i].unicode();
    if (QChar::isHighSurrogate(cp) && i + 1 < value.size() && value[i + 1].isLowSurrogate()) {
      cp = QChar::surrogateToUcs4(value[i].unicode(), value[i + 1].unicode());
      ++i;
    }
    const int digit = QChar::digitValue(cp);
    if (digit >= 0 && digit <= 9) digits.append(QLatin1Char(static_cast<char>('0' + digit)));
  }
  return digits;
}

}  // namespace velkano::data::table
