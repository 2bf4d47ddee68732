#pragma once

#include "app/data/loader/payload.h"

#include <QString>
#include <QStringView>

#include <compare>
#include <vector>

// Text rules that the loader, the worker functions and the table model apply alike, so a payload
// sorted and prepared in a worker is shown without further work.
namespace velkano::data {

// Whole roubles (an exact half to the even neighbour), a blank between thousands, then " ₽":
// 12345.6 -> "12 346 ₽", -1500 -> "-1 500 ₽", 2.5 -> "2 ₽". A value that rounds to zero shows
// "0 ₽", never "-0 ₽".
QString money_text(double amount);

// Lower case (ё as е), then the runs of a-z, а-я and 0-9 joined by single blanks:
// "Ёлка-Шар 10см" -> "елка шар 10см".
QString normalize_item_search(const QString& value);
// normalize_item_search(a + " " + b + " " + c), without making the joined text.
QString normalize_item_search_joined(QStringView a, QStringView b, QStringView c);

// -1, 0 or 1 as `a` sorts before, with or after `b` in Unicode code-point order (not UTF-16 order,
// which differs for characters beyond the basic plane), as texts of RU Zadar are ordered.
int compare_code_points(QStringView a, QStringView b);

// The (display name, search text) of one item: the name without surrounding blanks, or
// "Без названия" when it is empty; the search text normalizes the display name, the vendor code
// and the sticker code joined by single blanks.
ItemSearchPair item_search_pair(const QString& name, const QString& vendor_code, const QString& shk);
// One pair per item, in the items' order.
std::vector<ItemSearchPair> item_search_pairs(const std::vector<WarehouseItem>& items);

// The order of warehouse rows: cells with a number by the value of their first run of digits
// ("A1", "2", "10"), then cells without one ("Без ячейки"); ties by cell text, then client id.
struct CellSortKey {
  int group = 0;   // 0: the cell has digits, 1: it has none
  QString number;  // the first run of digits as ASCII, without leading zeros
  QString cell;
  QString client_id;
  std::strong_ordering operator<=>(const CellSortKey& other) const;
  bool operator==(const CellSortKey& other) const { return (*this <=> other) == 0; }
};
CellSortKey cell_sort_key(const QString& cell, const QString& client_id);

}  // namespace velkano::data
