// The general search and the four-field search of the table model.
#include "tests/models/model_rows.h"

#include <gtest/gtest.h>

namespace velkano::data {
namespace {

using test_support::give;
using test_support::Good;
using test_support::ResetSpy;
using test_support::shown_column;
using test_support::warehouse_headers;
using test_support::warehouse_row;

// ---- General search --------------------------------------------------------------------------------

TEST(GeneralSearch, TypingNarrowsTheShownRowsAndDeletingSearchesAll) {
  // The names mix upper and lower case, since the search ignores case. "Кот" contains "о" but not
  // "м", so it comes back only if a search for "о" goes over all rows again.
  const QStringList names = {"Молоко", "мол", "Мука", "Масло", "Молот", "Ёж", "дом", "Кот"};
  std::vector<TableRow> rows;
  for (const QString& name : names) rows.push_back({name});
  HighSpeedTableModel model;
  give(model, rows, {"Название"});
  struct Step {
    const char* typed;
    QStringList shown;
    // Whether the step may look just at the rows already shown. This holds when the new text
    // extends the last one, because a row without "мо" cannot contain "мол".
    bool narrowed;
  };
  const Step steps[] = {
      {"м", {"Молоко", "мол", "Мука", "Масло", "Молот", "дом"}, false},
      {"мо", {"Молоко", "мол", "Молот"}, true},
      {"МОЛ", {"Молоко", "мол", "Молот"}, true},
      {"моло", {"Молоко", "Молот"}, true},
      {"мо", {"Молоко", "мол", "Молот"}, false},  // deleting back searches every row
      {"о", {"Молоко", "мол", "Масло", "Молот", "дом", "Кот"}, false},
      {"", {"Молоко", "мол", "Мука", "Масло", "Молот", "Ёж", "дом", "Кот"}, false},
      {"ё", {"Ёж"}, false},
  };
  std::size_t shown_before = rows.size();
  for (const Step& step : steps) {
    model.apply_search_filter(QString::fromUtf8(step.typed));
    EXPECT_EQ(shown_column(model, 0), step.shown) << step.typed;
    // The number of rows looked at shows which path was taken: none for an empty text, the rows
    // shown before for a narrowed step, otherwise the whole table. After "м" leaves 6 of 8 rows,
    // "мо" must look at 6.
    const std::size_t expected = QString::fromUtf8(step.typed).isEmpty() ? 0
                                 : step.narrowed                         ? shown_before
                                                                         : rows.size();
    EXPECT_EQ(model.searched_row_count(), expected) << step.typed;
    shown_before = static_cast<std::size_t>(model.rowCount());
  }
}

TEST(GeneralSearch, MatchesAnyDisplayedCellButNotAcrossCells) {
  HighSpeedTableModel model;
  give(model, {warehouse_row("A1", "555", "79990001122", {{"Мыло", 300}})}, warehouse_headers());
  // The cells "A1" and "555" stand next to each other, so "a1555" would match if the row's texts
  // were joined without anything between them.
  const struct {
    const char* text;
    int rows;
  } cases[] = {{"a1", 1}, {"555", 1}, {"300 ₽", 1}, {"a1555", 0}, {"мыло", 0}};  // items are not displayed
  for (const auto& c : cases) {
    model.apply_search_filter(QString::fromUtf8(c.text));
    EXPECT_EQ(model.rowCount(), c.rows) << c.text;
  }
}

// ---- Four-field search -----------------------------------------------------------------------------

std::vector<TableRow> point() {
  // 1001 and 1002 share the last four phone digits, one number being written with spaces and
  // dashes, and 3001 has no digits at all. 1001 holds the same soap twice, 2001 three different
  // soaps, and 3001 has the only vendor code. The ids all differ, so each row is its own client.
  return {warehouse_row("A-12", "1001", "79991231234", {{"Мыло", 300}, {"Мыло", 300}, {"Шампунь", 500}}),
          warehouse_row("B-3", "1002", "+7 999 000-12-34", {{"Мыло детское", 200}, {"Крем", 100}}),
          warehouse_row("A-7", "2001", "79995556677", {{"Мыло синее", 1}, {"Мыло красное", 1}, {"Мыло зелёное", 1}}),
          warehouse_row("C-1", "3001", "Нет данных", {{"Крем детский", 700, false, "777888"}, {"Мыло", 50}})};
}

QStringList ids(const HighSpeedTableModel& model) { return shown_column(model, 1); }

TEST(AdvancedSearch, FieldsFilterAsPartsAndThePhoneOnlyByFourDigits) {
  HighSpeedTableModel model;
  give(model, point(), warehouse_headers());
  struct Case {
    const char* cell;
    const char* id;
    const char* phone;
    QStringList shown;
  };
  // Filled fields must all match: "a" allows 1001 and 2001, "2" in the id allows 1002 and 2001,
  // and together they leave 2001. Spaces around a cell text are dropped, and the dash in "12-34"
  // is removed before the digits are counted.
  const Case cases[] = {
      {"a-", "", "", {"1001", "2001"}},
      {" A-1 ", "", "", {"1001"}},
      {"", "00", "", {"1001", "1002", "2001", "3001"}},
      {"", "100", "", {"1001", "1002"}},
      {"a", "2", "", {"2001"}},
      {"", "", "123", {"1001", "1002", "2001", "3001"}},  // fewer than four digits: no filter
      {"", "", "1234", {"1001", "1002"}},
      {"", "", "12-34", {"1001", "1002"}},
      {"", "", "12345", {"1001", "1002", "2001", "3001"}},  // more than four: no filter
      {"", "", "6677", {"2001"}},
      {"x", "", "", {}},
  };
  for (const Case& c : cases) {
    const AdvancedSearchStats stats = model.apply_advanced_search(c.cell, c.id, c.phone);
    EXPECT_EQ(ids(model), c.shown) << c.cell << "|" << c.id << "|" << c.phone;
    // The middle number counts matched items and stays 0 without a product term. The outer two,
    // rows and clients, are equal here because no client has two rows.
    EXPECT_EQ(stats, (AdvancedSearchStats{static_cast<int>(c.shown.size()), 0, static_cast<int>(c.shown.size())}));
    EXPECT_FALSE(model.item_search_active());
    EXPECT_EQ(model.columnCount(), 7);
  }
}

// Each term must occur in the name or code of one and the same product, so "шампунь мыло" misses
// 1001 although that client has both goods.
TEST(AdvancedSearch, ProductTermsMatchWithinOneProduct) {
  HighSpeedTableModel model;
  give(model, point(), warehouse_headers());
  struct Case {
    const char* item;
    QStringList shown;
    QStringList previews;
    int items;
  };
  // "мыл" matches 2 + 1 + 3 + 1 = 7 items. A preview gives the first matching name and the number
  // of further different names, so 2001 reads "(+2)" while the two equal soaps of 1001 add
  // nothing.
  const Case cases[] = {
      {"мыл", {"1001", "1002", "2001", "3001"}, {"Мыло", "Мыло детское", "Мыло синее  (+2)", "Мыло"}, 7},
      {"мыло дет", {"1002"}, {"Мыло детское"}, 1},  // "Мыло" and "Крем детский" of 3001 are two products
      {"ДЕТ", {"1002", "3001"}, {"Мыло детское", "Крем детский"}, 2},
      {"777888", {"3001"}, {"Крем детский"}, 1},   // the vendor code is searched too
      {"зеленое", {"2001"}, {"Мыло зелёное"}, 1},  // ё is searched as е
      {"шампунь мыло", {}, {}, 0},
  };
  for (const Case& c : cases) {
    const AdvancedSearchStats stats = model.apply_advanced_search("", "", "", QString::fromUtf8(c.item));
    EXPECT_EQ(ids(model), c.shown) << c.item;
    EXPECT_EQ(shown_column(model, 7), c.previews) << c.item;
    EXPECT_EQ(stats.items, c.items) << c.item;
    EXPECT_EQ(stats.rows, static_cast<int>(c.shown.size()));
    EXPECT_EQ(stats.clients, stats.rows);
  }
}

TEST(AdvancedSearch, RepeatedNamesShowOnceButCountEachItem) {
  HighSpeedTableModel model;
  give(model, point(), warehouse_headers());
  // The spy is made after the payload is given, so it counts only the resets that come from the
  // searches.
  ResetSpy spy(model);
  const AdvancedSearchStats first = model.apply_advanced_search("A-12", "", "", "мыл");
  EXPECT_EQ(first, (AdvancedSearchStats{1, 2, 1}));
  EXPECT_EQ(shown_column(model, 7), QStringList{"Мыло"});
  EXPECT_EQ(model.matched_item_details(0), QStringLiteral("Мыло"));
  // This differs from the first search by letter case alone. It must return the same numbers
  // without resetting the model again, which is why the spy sees one reset for both calls.
  EXPECT_EQ(model.apply_advanced_search("a-12", "", "", "Мыл"), first);
  EXPECT_EQ(spy.take(), 1);
  model.apply_advanced_search("A-7", "", "", "мыло");
  // The details list each name in full on a line of its own, where the column would shorten them
  // to "(+2)".
  EXPECT_EQ(model.matched_item_details(0), QStringLiteral("Мыло синее\nМыло красное\nМыло зелёное"));
  // One row is shown, so row 5 is out of range and gives an empty text rather than a failure.
  EXPECT_EQ(model.matched_item_details(5), QString());
}

TEST(AdvancedSearch, TypingNarrowsTheShownRowsAndGivesWhatAFreshSearchGives) {
  std::vector<TableRow> rows = point();
  // These rows never match the soap terms. They raise the table to 24 rows, so a search of the few
  // shown rows can be told from a search of the whole table by its count.
  for (int i = 0; i < 20; ++i) rows.push_back(warehouse_row("Z", QString::number(9000 + i), "", {{"Чай", 10}}));
  HighSpeedTableModel model;
  give(model, rows, warehouse_headers());
  struct Step {
    const char* cell;
    const char* phone;
    const char* item;
    bool narrowed;
  };
  // Filling another field narrows as well as longer terms do, so "a" added to "мыло" looks at the
  // 4 shown rows. Emptying a field or changing the phone digits starts over. In the last step all
  // 24 rows are shown after the cleared search, so narrowing looks at all of them anyway.
  const Step steps[] = {
      {"", "", "м", false},    {"", "", "мы", true},     {"", "", "мыл", true},
      {"", "", "мыло", true},  {"", "", "мыло д", true}, {"", "", "мыло", false},      // deleting back
      {"a", "", "мыло", true}, {"", "", "мыло", false},  {"", "1234", "мыло", false},  // other digits
      {"", "", "", false},     {"", "", "мыло", true},
  };
  std::size_t shown_before = rows.size();
  for (const Step& step : steps) {
    const AdvancedSearchStats stats =
        model.apply_advanced_search(step.cell, "", step.phone, QString::fromUtf8(step.item));
    const bool empty = !*step.cell && !*step.phone && !*step.item;
    const std::size_t expected = empty ? 0 : step.narrowed ? shown_before : rows.size();
    EXPECT_EQ(model.searched_row_count(), expected) << step.cell << "|" << step.phone << "|" << step.item;
    // A new model has no earlier search to build on, so its result is the reference that a
    // narrowed search must equal.
    HighSpeedTableModel fresh;
    give(fresh, rows, warehouse_headers());
    EXPECT_EQ(stats, fresh.apply_advanced_search(step.cell, "", step.phone, QString::fromUtf8(step.item)));
    EXPECT_EQ(ids(model), ids(fresh));
    shown_before = static_cast<std::size_t>(model.rowCount());
  }
}

TEST(AdvancedSearch, MatchedItemColumnComesAndGoesWithTheProductTerms) {
  HighSpeedTableModel model;
  // The tester is attached before the payload, so it also watches the first reset. In fatal mode
  // it aborts the run when the model's signals and its row or column counts disagree, which
  // matters here because a column comes and goes.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  give(model, point(), warehouse_headers());
  EXPECT_EQ(model.columnCount(), 7);
  model.apply_advanced_search("", "", "", "мыло");
  EXPECT_TRUE(model.item_search_active());
  // Column 7 has two meanings: the matched item while a product search is on, and otherwise the
  // first hidden column of the payload.
  ASSERT_EQ(model.columnCount(), 8);
  EXPECT_EQ(model.headerData(7, Qt::Horizontal).toString(), QStringLiteral("Найденный товар"));
  EXPECT_EQ(model.data(model.index(2, 7), Qt::TextAlignmentRole).toInt(),
            static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter));
  // The matched-item column sorts by its previews.
  model.sort(7, Qt::AscendingOrder);
  EXPECT_EQ(shown_column(model, 7), (QStringList{"Мыло", "Мыло", "Мыло детское", "Мыло синее  (+2)"}));
  EXPECT_EQ(model.sort_col(), 7);
  // Longer terms keep the sort on the matched column, in the new previews' order.
  model.apply_advanced_search("", "", "", "мыло с");
  // The terms are now "мыло" and "с". Of the three soaps of 2001 the blue and the red one contain
  // both, so the suffix falls from "(+2)" to "(+1)", and the plain soap of 1001 and 3001 no longer
  // matches.
  EXPECT_EQ(shown_column(model, 7), (QStringList{"Мыло детское", "Мыло синее  (+1)"}));
  // Clearing the product field drops the column and its sort.
  model.apply_advanced_search("", "", "", "");
  EXPECT_EQ(model.columnCount(), 7);
  // The sort must go with the column, since index 7 would otherwise point at the hidden items.
  EXPECT_EQ(model.sort_col(), -1);
  EXPECT_FALSE(model.item_search_active());
  EXPECT_EQ(model.rowCount(), 4);
  // The general search ends a product search too.
  model.apply_advanced_search("", "", "", "крем");
  model.sort(7, Qt::DescendingOrder);
  model.apply_search_filter(QStringLiteral("1"));
  EXPECT_EQ(model.columnCount(), 7);
  EXPECT_EQ(model.sort_col(), -1);
  // The number 7 names the payload's own header again once the product search has ended.
  EXPECT_EQ(model.headerData(7, Qt::Horizontal).toString(), QStringLiteral("_hidden_items"));
}

// Without an items column the whole description serves as one product: both terms must occur in
// it, a match counts as one item, and the details show the full text. The second row has an empty
// description and cannot match a term.
TEST(AdvancedSearch, TablesWithoutItemsSearchTheDescription) {
  const std::vector<QString> headers = {"ШК", "Описание", "_hidden_phone"};
  const std::vector<TableRow> rows = {
      {QStringLiteral("1"), QStringLiteral("Мыло хозяйственное"), QStringLiteral("79990001234")},
      {QStringLiteral("2"), QStringLiteral(""), QStringLiteral("79990005678")},
      {QStringLiteral("3"), QStringLiteral("Крем"), QString()}};
  HighSpeedTableModel model;
  give(model, rows, headers);
  EXPECT_FALSE(model.item_match_column_enabled());
  EXPECT_EQ(model.apply_advanced_search("", "", "1234", "мыло хоз"), (AdvancedSearchStats{1, 1, 1}));
  EXPECT_TRUE(model.item_search_active());
  EXPECT_EQ(model.columnCount(), 2);  // no matched-item column without items
  EXPECT_EQ(model.matched_item_details(0), QStringLiteral("Мыло хозяйственное"));
  EXPECT_EQ(model.apply_advanced_search("", "", "", "крем").items, 1);
  // On the goods on the way there is no "Описание": any product term leaves no row.
  HighSpeedTableModel on_way;
  give(on_way, {{QStringLiteral("1"), QStringLiteral("Мыло"), QStringLiteral("79990001234")}},
       {"ШК", "Товар", "_hidden_phone"});
  EXPECT_EQ(on_way.apply_advanced_search("", "", "", "мыло").rows, 0);
  // The missing description affects product terms only, and the hidden phone is still searched.
  EXPECT_EQ(on_way.apply_advanced_search("", "", "1234", "").rows, 1);
}

TEST(AdvancedSearch, RowsWithoutPreparedFieldsSearchAlike) {
  // The same rows without the worker's fields and search pairs: the model makes both itself.
  std::vector<QString> headers = warehouse_headers();
  // The last header is removed here and the last cell of each row below, so that rows and headers
  // keep the same width.
  headers.pop_back();
  // The id column has to be found under this spelling too, or the queries with an id would give
  // other rows than the prepared model.
  headers[1] = QStringLiteral("ID клиента");
  // Renaming the header and emptying the cells hides the ready search pairs, so the product texts
  // can come only from the items themselves.
  headers[10] = QStringLiteral("_hidden_unused");
  std::vector<TableRow> rows = point();
  for (TableRow& row : rows) {
    row.pop_back();
    row[10] = QString();
  }
  HighSpeedTableModel plain;
  HighSpeedTableModel prepared;
  give(plain, rows, headers);
  give(prepared, point(), warehouse_headers());
  // The order is cell, id, phone, product. The queries mix the fields so that each text the model
  // makes itself is compared with the prepared one: "6677" with "мыло с", for example, must give
  // 2001 with the same preview from both models.
  const char* queries[][4] = {{"a", "", "", "мыл"},
                              {"", "100", "1234", ""},
                              {"", "", "", "дет"},
                              {"c", "3", "", "777888"},
                              {"", "", "6677", "мыло с"}};
  for (const auto& q : queries) {
    EXPECT_EQ(plain.apply_advanced_search(q[0], q[1], q[2], QString::fromUtf8(q[3])),
              prepared.apply_advanced_search(q[0], q[1], q[2], QString::fromUtf8(q[3])))
        << q[0] << "|" << q[1] << "|" << q[2] << "|" << q[3];
    EXPECT_EQ(ids(plain), ids(prepared));
    EXPECT_EQ(shown_column(plain, 7), shown_column(prepared, 7));
  }
}

}  // namespace
}  // namespace velkano::data
