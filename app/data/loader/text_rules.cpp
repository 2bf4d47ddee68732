#include "app/data/loader/text_rules.h"

#include "app/data/loader/frame.h"

#include <QList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>

namespace velkano::data {

QString money_text(double amount) {
  double rounded = std::nearbyint(amount);  // the default rounding mode: half to even
  if (rounded == 0.0) rounded = 0.0;        // no "-0"
  if (std::fabs(rounded) < 1e15) {
    // Whole numbers this small are exact as integers: the digits are written here, grouped from
    // the right, with the sign and the suffix, in one allocation.
    auto value = static_cast<std::uint64_t>(std::fabs(rounded));
    char16_t buffer[32];
    char16_t* end = buffer + std::size(buffer);
    char16_t* p = end;
    const char16_t suffix[] = u" ₽";
    for (int i = 1; i >= 0; --i) *--p = suffix[i];
    int written = 0;
    do {
      if (written && written % 3 == 0) *--p = u' ';
      *--p = static_cast<char16_t>(u'0' + value % 10);
      value /= 10;
      ++written;
    } while (value);
    if (rounded < 0) *--p = u'-';
    return QString(reinterpret_cast<const QChar*>(p), end - p);
  }
  QString digits = QString::number(std::fabs(rounded), 'f', 0);
  for (qsizetype pos = digits.size() - 3; pos > 0; pos -= 3) digits.insert(pos, QLatin1Char(' '));
  if (rounded < 0) digits.prepend(QLatin1Char('-'));
  return digits + QStringLiteral(" ₽");
}

namespace {

bool kept_in_search(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || (c >= 0x0430 && c <= 0x044F);
}

// The lower case of one UTF-16 unit as QString::toLower() gives it, for units whose full lower
// case is that one unit (all but surrogates and U+0130, which lowers to two units); ASCII and
// the Cyrillic block are answered without a table lookup.
char16_t lower_unit(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c;
  if (c >= 0x0400 && c <= 0x045F) {
    if (c < 0x0410) return static_cast<char16_t>(c + 0x50);
    if (c < 0x0430) return static_cast<char16_t>(c + 0x20);
    return c;
  }
  return QChar::toLower(c);
}

// One pass over the pieces as if they were joined by single blanks, written straight into the
// result; no value when a unit is one lower_unit does not answer.
std::optional<QString> normalize_item_search_fast(std::initializer_list<QStringView> pieces) {
  qsizetype length = 0;
  for (const QStringView piece : pieces) length += piece.size() + 1;
  QString out(length, Qt::Uninitialized);
  char16_t* const begin = reinterpret_cast<char16_t*>(out.data());
  char16_t* p = begin;
  bool in_run = false;
  for (const QStringView piece : pieces) {
    for (const QChar ch : piece) {
      const char16_t unit = ch.unicode();
      if (QChar::isSurrogate(unit) || unit == 0x0130) return std::nullopt;
      char16_t c = lower_unit(unit);
      if (c == 0x0451) c = 0x0435;  // ё -> е
      const bool kept = kept_in_search(c);
      if (kept) {
        if (!in_run && p != begin) *p++ = u' ';
        *p++ = c;
      }
      in_run = kept;
    }
    in_run = false;  // the blank between pieces
  }
  out.truncate(p - begin);
  return out;
}

QString normalize_item_search_full(const QString& value) {
  QString lower = value.toLower();
  lower.replace(QChar(0x0451), QChar(0x0435));  // ё -> е
  QString out;
  out.reserve(lower.size());
  bool in_run = false;
  for (const QChar ch : lower) {
    const bool kept = kept_in_search(ch.unicode());
    if (kept) {
      if (!in_run && !out.isEmpty()) out += QLatin1Char(' ');
      out += ch;
    }
    in_run = kept;
  }
  return out;
}

}  // namespace

QString normalize_item_search(const QString& value) {
  if (auto fast = normalize_item_search_fast({value})) return *std::move(fast);
  return normalize_item_search_full(value);
}

QString normalize_item_search_joined(QStringView a, QStringView b, QStringView c) {
  if (auto fast = normalize_item_search_fast({a, b, c})) return *std::move(fast);
  QString joined;
  joined.reserve(a.size() + b.size() + c.size() + 2);
  joined.append(a).append(QLatin1Char(' ')).append(b).append(QLatin1Char(' ')).append(c);
  return normalize_item_search_full(joined);
}

int compare_code_points(QStringView a, QStringView b) {
  // UTF-16 units order code points correctly except that surrogates (D800-DFFF, which encode
  // code points above FFFF) sort below E000-FFFF: move them above.
  const auto order = [](char16_t u) -> char16_t {
    if (u >= 0xE000) return static_cast<char16_t>(u - 0x800);
    if (u >= 0xD800) return static_cast<char16_t>(u + 0x2000);
    return u;
  };
  const qsizetype n = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t x = a[i].unicode();
    const char16_t y = b[i].unicode();
    if (x != y) return order(x) < order(y) ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

ItemSearchPair item_search_pair(const QString& name, const QString& vendor_code, const QString& shk) {
  const QString display = (name.isEmpty() ? QString::fromUtf8(loader::UNNAMED) : name).trimmed();
  return {display, normalize_item_search_joined(display, vendor_code, shk)};
}

std::vector<ItemSearchPair> item_search_pairs(const std::vector<WarehouseItem>& items) {
  std::vector<ItemSearchPair> out;
  out.reserve(items.size());
  for (const WarehouseItem& item : items) out.push_back(item_search_pair(item.name, item.vendor_code, item.shk));
  return out;
}

std::strong_ordering CellSortKey::operator<=>(const CellSortKey& other) const {
  if (auto c = group <=> other.group; c != 0) return c;
  if (auto c = number.size() <=> other.number.size(); c != 0) return c;
  if (auto c = compare_code_points(number, other.number) <=> 0; c != 0) return c;
  if (auto c = compare_code_points(cell, other.cell) <=> 0; c != 0) return c;
  return compare_code_points(client_id, other.client_id) <=> 0;
}

CellSortKey cell_sort_key(const QString& cell, const QString& client_id) {
  CellSortKey key{1, {}, cell, client_id};
  const QList<uint> cps = cell.toUcs4();
  qsizetype i = 0;
  while (i < cps.size() && QChar::category(char32_t(cps[i])) != QChar::Number_DecimalDigit) ++i;
  if (i == cps.size()) return key;
  key.group = 0;
  for (; i < cps.size() && QChar::category(char32_t(cps[i])) == QChar::Number_DecimalDigit; ++i) {
    const int digit = QChar::digitValue(char32_t(cps[i]));
    if (key.number.isEmpty() && digit == 0) continue;
    key.number += QChar(u'0' + digit);
  }
  return key;
}

}  // namespace velkano::data
