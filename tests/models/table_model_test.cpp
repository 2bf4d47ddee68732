// The table model's payload, columns, display texts, sorting and its one reset per operation.
#include "tests/models/model_rows.h"

#include "app/data/decoding.h"
#include "app/data/table/table_payload.h"

#include <gtest/gtest.h>

#include <functional>

namespace velkano::data {
namespace {

using test_support::give;
using test_support::Good;
using test_support::ResetSpy;
using test_support::shown_column;
using test_support::warehouse_headers;
using test_support::warehouse_row;

// The three amounts per client add up to 1100 (300 + 300 + 500), 45000 and 900, so a sort by total
// has one clear order. The first client holds the same product twice, and the phones come as bare
// digits, as digits with separators and as a text without digits.
std::vector<TableRow> three_clients() {
  return {warehouse_row("A1", "111", "79991234567", {{"Мыло", 300}, {"Мыло", 300}, {"Шампунь", 500}}),
          warehouse_row("2", "222", "+7 (912) 000-43-21", {{"Телевизор", 45000}}),
          warehouse_row("10", "333", "Нет данных", {{"Чехол", 900, true}})};
}

TEST(TableModel, EmptyPayloadShowsNothingAndEveryOperationIsHarmless) {
  HighSpeedTableModel model;
  // The tester follows the model's signals and checks that counts, indexes and data agree; in
  // Fatal mode a mismatch ends the whole run. It is declared after the model, so it is destroyed
  // first.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.update_payload(HighSpeedTableModel::Rows{}, {});
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.columnCount(), 0);
  model.apply_search_filter(QStringLiteral("а"));
  model.apply_warehouse_item_filter(true, true);
  EXPECT_EQ(model.apply_advanced_search("1", "2", "1234", "мыло"), (AdvancedSearchStats{0, 0, 0}));
  model.sort(0, Qt::DescendingOrder);
  // Column 0 does not exist while there are no columns, so the sort is not remembered and -1, the
  // value for no sort column, stays.
  EXPECT_EQ(model.sort_col(), -1);
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.columnCount(), 0);
  EXPECT_EQ(cell_text(model.get_full_text(0, 0)), QString());
  // There is no cell at this position, so data() has to answer with an invalid QVariant instead of
  // reading a row.
  EXPECT_FALSE(model.data(model.index(0, 0)).isValid());
}

TEST(TableModel, StatusPayloadShowsItsRowAndIsSearchable) {
  HighSpeedTableModel model;
  give(model, {TableRow{QStringLiteral("Ошибка загрузки"), QStringLiteral("database is busy: WB write in progress")}},
       {"Статус", "Детали"});
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.columnCount(), 2);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Статус"));
  EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("database is busy: WB write in progress"));
  // The search ignores case: BUSY finds "busy" in the second cell.
  model.apply_search_filter(QStringLiteral("BUSY"));
  EXPECT_EQ(model.rowCount(), 1);
  model.apply_search_filter(QStringLiteral("нет такого"));
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.apply_advanced_search("", "", "", "ошибка").rows, 0);  // a status row has no products
  // The plain search before this had left no row. Four empty fields bring the row back, so the
  // four-field search replaces the plain search and does not narrow its result.
  EXPECT_EQ(model.apply_advanced_search("", "", "", "").rows, 1);
}

TEST(TableModel, DisplayedColumnsHideHiddenHeadersButKeepTheirCells) {
  HighSpeedTableModel model;
  give(model, three_clients(), warehouse_headers());
  // 7 of the 13 headers are displayed. The rest stay in headers() and keep their cell positions,
  // which is why header 7 and cell 7 can still be read below although columnCount() is 7.
  EXPECT_EQ(model.visible_column_count(), 7);
  EXPECT_EQ(model.columnCount(), 7);
  EXPECT_TRUE(model.item_match_column_enabled());
  EXPECT_EQ(model.headers().size(), 13u);
  EXPECT_EQ(model.headerData(7, Qt::Horizontal).toString(), QStringLiteral("_hidden_items"));
  EXPECT_EQ(model.headerData(40, Qt::Horizontal).toString(), QString());
  EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
  EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
  // Cell 7 holds the item list, not a text; std::get throws if the cell has another type. The two
  // equal "Мыло" entries are not merged, hence 3.
  const auto& items = std::get<std::vector<WarehouseItem>>(model.get_full_text(0, 7));
  EXPECT_EQ(items.size(), 3u);
  EXPECT_EQ(cell_text(model.get_full_text(0, 99)), QString());
  // With three rows the last valid row is 2, so 3 is the first one past the end. Positions outside
  // the table, on either side, read as an empty text.
  EXPECT_EQ(cell_text(model.get_full_text(3, 0)), QString());
  EXPECT_EQ(cell_text(model.get_full_text(-1, 0)), QString());
  EXPECT_EQ(model.data(model.index(0, 0), Qt::TextAlignmentRole).toInt(),
            static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter));
  EXPECT_FALSE(model.data(model.index(0, 0), Qt::ToolTipRole).isValid());
}

TEST(TableModel, PhoneColumnsShowMaskedPhones) {
  const char* phones[] = {"1234567", "12345678", "79991234567", "+79991234567", "+7 (999) 123-45-67", "Нет данных", ""};
  std::vector<TableRow> rows;
  for (const char* phone : phones) rows.push_back({QStringLiteral("x"), QString::fromUtf8(phone)});
  HighSpeedTableModel model;
  give(model, std::move(rows), {"Ячейка", "Телефон клиента"});
  const QStringList shown = shown_column(model, 1);
  for (int i = 0; i < static_cast<int>(std::size(phones)); ++i) {
    // The column is compared with mask_phone_number itself, so this loop only shows that the model
    // applies it to each cell. The literals after the loop pin down what the mask looks like.
    const QString expected = mask_phone_number(QString::fromUtf8(phones[i]));
    EXPECT_EQ(shown[i], expected) << phones[i];
  }
  // The first three and the last four digits stay and each digit between them becomes a star: 8
  // digits leave one star, 11 leave four. With 7 digits nothing lies between, so the number is
  // shown as it is. A leading plus is kept and not counted.
  EXPECT_EQ(shown[1], QStringLiteral("123*5678"));
  EXPECT_EQ(shown[2], QStringLiteral("799****4567"));
  EXPECT_EQ(shown[3], QStringLiteral("+799****4567"));
  EXPECT_EQ(shown[0], QStringLiteral("1234567"));
  // The raw cell stays unmasked for the click handling.
  EXPECT_EQ(cell_text(model.get_full_text(2, 1)), QStringLiteral("79991234567"));
}

// The phone is out of reach for the view in two ways: its column is not counted, and data() gives
// nothing even when asked for that column directly.
TEST(TableModel, HiddenPhoneIsNeverShown) {
  HighSpeedTableModel model;
  give(model, {TableRow{QStringLiteral("Кружка"), QStringLiteral("79991234567")}}, {"Описание", "_hidden_phone"});
  EXPECT_EQ(model.columnCount(), 1);
  EXPECT_FALSE(model.data(model.index(0, 1)).isValid());
  EXPECT_EQ(model.apply_advanced_search("", "", "4567").rows, 1);  // still searchable
}

TEST(TableModel, LongDescriptionsAreShortened) {
  // One code point above U+FFFF, which QString stores as two UTF-16 units. Cutting by units could
  // split such a pair.
  const QString emoji = QString::fromUcs4(U"\U0001F600", 1);
  struct Case {
    QString text;
    QString shown;
  };
  // The limit is 80 characters. A text of 81 keeps its first 77 and gets three dots, which makes
  // 80 again.
  const Case cases[] = {
      {QString(80, QLatin1Char('a')), QString(80, QLatin1Char('a'))},
      {QString(81, QLatin1Char('a')), QString(77, QLatin1Char('a')) + QStringLiteral("...")},
      {QString(81, QChar(0x0416)), QString(77, QChar(0x0416)) + QStringLiteral("...")},
      // Characters, not UTF-16 units: 80 emoji are 160 units and are shown whole.
      {emoji.repeated(80), emoji.repeated(80)},
      {emoji.repeated(81), emoji.repeated(77) + QStringLiteral("...")},
  };
  std::vector<TableRow> rows;
  // Both columns get the same text, so the second one shows what happens without shortening.
  for (const Case& c : cases) rows.push_back({c.text, c.text});
  HighSpeedTableModel model;
  give(model, std::move(rows), {"Описание", "Название"});
  for (int r = 0; r < model.rowCount(); ++r) {
    EXPECT_EQ(model.data(model.index(r, 0)).toString(), cases[r].shown) << r;
    EXPECT_EQ(model.data(model.index(r, 1)).toString(), cases[r].text) << r;  // only "Описание" is cut
  }
}

TEST(TableModel, GivenSearchBlobsAreUsedOnlyWhenThereIsOnePerRow) {
  std::vector<TableRow> rows{{QStringLiteral("первый")}, {QStringLiteral("второй")}};
  HighSpeedTableModel model;
  // "особый" occurs in no cell. A hit on the first row can therefore come only from the search
  // text given with the payload.
  model.update_payload(rows, {"Имя"}, {QStringLiteral("особый"), QStringLiteral("второй")}, true);
  model.apply_search_filter(QStringLiteral("особый"));
  EXPECT_EQ(shown_column(model, 0), QStringList{"первый"});
  model.update_payload(rows, {"Имя"}, {QStringLiteral("особый")}, true);  // one blob for two rows
  model.apply_search_filter(QStringLiteral("особый"));
  // One search text for two rows cannot be matched to them, so the model searches the cells
  // instead, and "особый" is not in them. The next search proves it: "ПЕРВ" finds "первый" by a
  // part of the cell, whatever the case.
  EXPECT_EQ(model.rowCount(), 0);
  model.apply_search_filter(QStringLiteral("ПЕРВ"));
  EXPECT_EQ(shown_column(model, 0), QStringList{"первый"});
}

TEST(TableModel, ShowsAWorkersPayloadAndKeepsItAliveWhileShown) {
  // The loader's rows, without the fields that the worker's payload builder adds.
  LoadedTable loaded;
  loaded.headers = warehouse_headers();
  // The last header and, below, the last cell of each row are removed together, so that headers
  // and cells still line up.
  loaded.headers.pop_back();
  for (TableRow row : three_clients()) {
    row.pop_back();
    loaded.rows.push_back(std::move(row));
  }
  HighSpeedTableModel model;
  model.update_payload(data::table::build_table_payload(loaded, -1, false));
  // This sets the column and the order that the second payload is built with. It has to run before
  // that payload is made, because sort_col() and sort_order() are read there.
  model.sort(4, Qt::DescendingOrder);
  // The shell asks the worker for rows sorted like the model and shows them as they come.
  auto payload = std::make_shared<const data::table::TablePayload>(
      data::table::build_table_payload(loaded, model.sort_col(), model.sort_order() == Qt::DescendingOrder));
  // The weak pointer is taken before the move, which leaves the local pointer empty. From then on
  // the test holds no owner, so the payload lives only as long as the model keeps it.
  const std::weak_ptr<const data::table::TablePayload> watched = payload;
  model.update_payload(std::move(payload), true);
  EXPECT_EQ(shown_column(model, 4), (QStringList{"45 000 ₽", "1 100 ₽", "900 ₽"}));
  // The last four digits are compared without separators: "+7 (912) 000-43-21" ends in 4321.
  EXPECT_EQ(model.apply_advanced_search("", "", "4321", "").rows, 1);
  EXPECT_EQ(model.apply_advanced_search("", "", "", "шампунь").items, 1);
  EXPECT_FALSE(watched.expired());
  model.update_payload(HighSpeedTableModel::Rows{}, {});
  EXPECT_TRUE(watched.expired());
}

// ---- Sorting --------------------------------------------------------------------------------------

std::vector<TableRow> totals(const QStringList& values) {
  std::vector<TableRow> rows;
  for (int i = 0; i < values.size(); ++i) rows.push_back({values[i], QString::number(i)});
  return rows;
}

// Amounts compare as numbers despite the blanks and the currency sign: 9 000 comes before 10 000,
// while as texts "10 000" would come first. Texts compare without case, so "А" and "а" tie, and
// the empty cell comes first among the texts.
TEST(TableModel, SortsNumbersBeforeTextsStablyInBothDirections) {
  struct Case {
    QStringList cells;
    Qt::SortOrder order;
    QStringList positions;  // the rows' original positions after the sort
  };
  const Case cases[] = {
      // Descending reverses the key order: texts (the empty cell) before numbers.
      {{"9 000 ₽", "12 346 ₽", "", "10 000 ₽"}, Qt::DescendingOrder, {"2", "1", "3", "0"}},
      {{"9 000 ₽", "12 346 ₽", "", "10 000 ₽"}, Qt::AscendingOrder, {"0", "3", "1", "2"}},
      {{"б", "5", "А", "", "5", "а"}, Qt::AscendingOrder, {"1", "4", "3", "2", "5", "0"}},
      // Equal keys keep their order descending too: the 5/5 and А/а ties.
      {{"б", "5", "А", "", "5", "а"}, Qt::DescendingOrder, {"0", "2", "5", "3", "1", "4"}},
  };
  for (const Case& c : cases) {
    // A new model for each case, because a model keeps its sort column and order from one payload
    // to the next.
    HighSpeedTableModel model;
    give(model, totals(c.cells), {"Общая сумма", "Позиция"}, false);
    model.sort(0, c.order);
    // Simply reversing the ascending result would also swap the ties. In the last case rows 2 and
    // 5 ("А", "а") and rows 1 and 4 (both "5") must stay in that order.
    EXPECT_EQ(shown_column(model, 1), c.positions) << c.cells.join('|').toStdString();
    EXPECT_EQ(model.sort_col(), 0);
    EXPECT_EQ(model.sort_order(), c.order);
  }
}

TEST(TableModel, SortOutsideTheColumnsIsIgnored) {
  HighSpeedTableModel model;
  give(model, totals({"2", "1"}), {"Общая сумма", "Позиция"});
  // The spy is attached after the payload, so the reset of loading the rows is not counted.
  ResetSpy spy(model);
  // With two columns, 2 is the first index past the end.
  for (const int column : {-1, 2, 7}) model.sort(column, Qt::AscendingOrder);
  EXPECT_EQ(spy.take(), 0);
  EXPECT_EQ(model.sort_col(), -1);
  EXPECT_EQ(shown_column(model, 1), (QStringList{"0", "1"}));
}

TEST(TableModel, SortColumnSurvivesPayloadsWhileItIsDisplayed) {
  HighSpeedTableModel model;
  give(model, totals({"1", "3", "2"}), {"Общая сумма", "Позиция"});
  model.sort(0, Qt::DescendingOrder);
  // Not sorted by the worker: the model sorts it by the kept column and order.
  give(model, totals({"5", "7", "6"}), {"Общая сумма", "Позиция"}, false);
  EXPECT_EQ(shown_column(model, 0), (QStringList{"7", "6", "5"}));
  // Sorted by the worker: shown as given, even when it does not look sorted to the model.
  give(model, totals({"5", "7", "6"}), {"Общая сумма", "Позиция"}, true);
  EXPECT_EQ(shown_column(model, 0), (QStringList{"5", "7", "6"}));
  // A narrower payload drops the sort column but keeps the order.
  model.sort(1, Qt::DescendingOrder);
  give(model, {TableRow{QStringLiteral("x")}}, {"Статус"});
  EXPECT_EQ(model.sort_col(), -1);
  EXPECT_EQ(model.sort_order(), Qt::DescendingOrder);
}

TEST(TableModel, SortKeepsTheSearchAndAnEmptySearchShowsAllRowsSorted) {
  HighSpeedTableModel model;
  give(model, totals({"3 а", "1 а", "2 б", "4 а"}), {"Текст", "Позиция"});
  model.apply_search_filter(QStringLiteral("а"));
  model.sort(0, Qt::DescendingOrder);
  EXPECT_EQ(shown_column(model, 0), (QStringList{"4 а", "3 а", "1 а"}));
  // The row "2 б" was filtered out while the sort ran, yet it returns in its sorted place. A sort
  // therefore has to order all the rows, not just those shown.
  model.apply_search_filter(QString());
  EXPECT_EQ(shown_column(model, 0), (QStringList{"4 а", "3 а", "2 б", "1 а"}));
}

// The reviews table sorts its first column by a hidden time stamp in the row's last cell.
class ReviewsLikeModel final : public HighSpeedTableModel {
 protected:
  QString _sort_value(std::size_t row, int column) const override {
    // The length is cast to int before 1 is taken away, so a row without cells gives -1 and not a
    // huge unsigned value.
    if (column == 0) return cell_text(row_cell(row, static_cast<int>(row_length(row)) - 1));
    return HighSpeedTableModel::_sort_value(row, column);
  }
};

TEST(TableModel, SubclassesChooseTheSortValue) {
  ReviewsLikeModel model;
  give(model,
       {TableRow{QStringLiteral("вчера"), QStringLiteral("200")},
        TableRow{QStringLiteral("сегодня"), QStringLiteral("300")},
        TableRow{QStringLiteral("позавчера"), QStringLiteral("100")}},
       {"Дата", "_hidden_ts"});
  // By their labels the rows would come as "сегодня", "позавчера", "вчера". The expected order
  // follows the hidden values 300, 200, 100 instead.
  model.sort(0, Qt::DescendingOrder);
  EXPECT_EQ(shown_column(model, 0), (QStringList{"сегодня", "вчера", "позавчера"}));
}

// ---- One reset per operation ----------------------------------------------------------------------

TEST(TableModel, EveryOperationIsOneResetAndRepeatsAreFree) {
  HighSpeedTableModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  ResetSpy spy(model);
  struct Step {
    const char* what;
    std::function<void()> run;
    int resets;
  };
  // The steps share one model and build on each other, so their order matters. A search that
  // differs only in case or blanks is a repeat and costs no reset, while an equal payload does.
  // Sorting by column 7 works only because the product search is still active: without one the
  // table has 7 columns, and a sort outside them gives no reset.
  const Step steps[] = {
      {"payload", [&] { give(model, three_clients(), warehouse_headers()); }, 1},
      {"payload again", [&] { give(model, three_clients(), warehouse_headers()); }, 1},
      {"search", [&] { model.apply_search_filter(QStringLiteral("a")); }, 1},
      {"longer search", [&] { model.apply_search_filter(QStringLiteral("a1")); }, 1},
      {"same search", [&] { model.apply_search_filter(QStringLiteral("A1")); }, 0},
      {"product search", [&] { model.apply_advanced_search("", "", "", "мыл"); }, 1},
      {"same product search", [&] { model.apply_advanced_search(" ", "", "", "МЫЛ"); }, 0},
      {"sort", [&] { model.sort(4, Qt::DescendingOrder); }, 1},
      {"sort matched column", [&] { model.sort(7, Qt::AscendingOrder); }, 1},
      {"expensive filter", [&] { model.apply_warehouse_item_filter(false, true); }, 1},
      {"same filter", [&] { model.apply_warehouse_item_filter(false, true); }, 0},
      {"both filters", [&] { model.apply_warehouse_item_filter(true, true); }, 1},
      {"no filter", [&] { model.apply_warehouse_item_filter(); }, 1},
      {"empty search", [&] { model.apply_search_filter(QString()); }, 1},
      {"empty four fields", [&] { model.apply_advanced_search("", "", ""); }, 1},
  };
  for (const Step& step : steps) {
    step.run();
    // The count is taken after every step, so each one is judged by its own resets alone.
    EXPECT_EQ(spy.take(), step.resets) << step.what;
  }
}

}  // namespace
}  // namespace velkano::data
