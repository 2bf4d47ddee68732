#pragma once

#include <QString>
#include <QStringView>

#include <unordered_map>

// Text rules that the worker, the table model and the search bar apply alike, so that a payload
// sorted and prepared in a worker is shown without being sorted or prepared again.
namespace velkano::data::table {

// The sort key of a table cell: numbers (money texts included) before texts, numbers by value,
// texts by their lower-case form in code-point order.
struct TableSortKey {
  bool is_text = true;
  double number = 0.0;
  QString text;  // lower-cased; empty for numbers
};

// Strict weak order: numbers first (by value), then texts in code-point order.
bool operator<(const TableSortKey& a, const TableSortKey& b);
bool operator==(const TableSortKey& a, const TableSortKey& b);

// The key of a cell's text: without surrounding blanks; when what is left after removing every
// blank, no-break space, rouble sign and comma is a complete decimal number ("12 346 ₽",
// "1,5" = 15, "-3.5e2"), that number; otherwise the trimmed text, lower-cased ("+7 999 123-45-67",
// "A1" = "a1", "" first among texts).
TableSortKey table_sort_key(QStringView cell_text);

// Makes the keys of one column, table_sort_key of each cell. Cells that share one long text (a
// load shares its repeated texts, and the payload codec keeps that sharing) get one key, made
// once, whose text they share as well; two such keys compare equal by identity, without walking
// the text, so a damaged megabyte cell repeated across rows cannot stall a sort. One object per
// pass over a column; it holds the texts it has seen until it is destroyed.
class TableSortKeys final {
 public:
  TableSortKey operator()(const QString& cell_text);

 private:
  struct Seen {
    QString cell;  // held, so that its storage (the identity) is not reused while it is known
    TableSortKey key;
  };
  std::unordered_map<const QChar*, Seen> seen_;
};

// Every character that has a digit value in the Unicode character database (decimal digits of
// every script, superscript and other digit forms), as ASCII digits, in order; everything else
// dropped. "+7 (999) 123-45-67" gives "79991234567".
QString normalize_phone_digits(QStringView value);

}  // namespace velkano::data::table
