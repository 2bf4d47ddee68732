#include "app/data/loader/text_rules.h"

#include "app/data/loader/frame.h"

#include <QList>

#include <algorithm>
#include <cmath>

namespace velkano::data {

QString money_text(double amount) {
  double rounded = std::nearbyint(amount);  // the default rounding mode: half to even
  if (rounded == 0.0) rounded = 0.0;        // no "-0"
  QString digits = QString::number(std::fabs(rounded), 'f', 0);
  for (qsizetype pos = digits.size() - 3; pos > 0; pos -= 3) digits.insert(pos, QLatin1Char(' '));
  if (rounded < 0) digits.prepend(QLatin1Char('-'));
  return digits + QStringLiteral(" ₽");
}

QString normalize_item_search(const QString& value) {
  QString lower = value.toLower();
  lower.replace(QChar(0x0451), QChar(0x0435));  // ё -> е
  QString out;
  out.reserve(lower.size());
  bool in_run = false;
  for (const QChar ch : lower) {
    const char16_t c = ch.unicode();
    const bool kept = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || (c >= 0x0430 && c <= 0x044F);
    if (kept) {
      if (!in_run && !out.isEmpty()) out += QLatin1Char(' ');
      out += ch;
    }
    in_run = kept;
  }
  return out;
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
  return {display, normalize_item_search(display + QLatin1Char(' ') + vendor_code + QLatin1Char(' ') + shk)};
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
