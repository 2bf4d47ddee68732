#include "app/shell/column_sizing.h"

#include <gtest/gtest.h>

#include <QList>

#include <vector>

namespace velkano::shell::column_sizing {
namespace {

// Every code point 7 px wide: the expected widths below are worked out by hand from it.
int seven_per_char(const QString& text) { return 7 * static_cast<int>(text.toUcs4().size()); }

std::vector<QString> texts(std::initializer_list<const char*> list) {
  std::vector<QString> out;
  for (const char* s : list) out.push_back(QString::fromUtf8(s));
  return out;
}
QString repeat(int n) { return QString(n, QLatin1Char('x')); }

const std::vector<QString> kWarehouse =
    texts({"Ячейка", "ID Клиента", "Телефон", "Кол-во товаров", "Общая сумма", "В пути", "Выкупленные ШК"});

struct Case {
  const char* name;
  Regime regime;
  std::vector<QString> headers;
  Sample sample;
  int available;
  std::vector<int> widths;
  bool scroll_bar_off;
  bool scroll_to_start;
};

TEST(ColumnSizing, EachRegimeGivesTheWidthsOfItsRules) {
  const std::vector<QString> issued =
      texts({"Дата выдачи", "Описание", "Цена", "Ячейка", "ШК", "Статус", "ID Клиента", "Телефон"});
  const std::vector<QString> on_way = texts({"ID Клиента", "Описание", "Цена", "Тип оплаты", "Артикул"});
  const Case cases[] = {
      // General: header + 32, cells + 28, readable minimums; spare split over all columns when
      // none is descriptive (164 = 7 x 23 + 3: the first three get one pixel more).
      {"warehouse rows",
       Regime::General,
       kWarehouse,
       {texts({"12", "48214335"}), texts({"7"})},
       1000,
       {100, 146, 166, 153, 149, 111, 175},
       true,
       false},
      // A status payload: the details column is descriptive and takes the spare width.
      {"status row",
       Regime::General,
       texts({"Статус", "Детали"}),
       {{QString::fromUtf8("Ошибка загрузки"), repeat(60)}},
       1000,
       {150, 850},
       true,
       false},
      // Caps: 520 for a descriptive column, 360 for any other; nothing shrinks when too wide.
      {"capped",
       Regime::General,
       texts({"Описание", "Комментарий"}),
       {{repeat(100), repeat(80)}},
       500,
       {520, 360},
       false,
       false},
      // Two descriptive columns share 171 spare pixels, the first one more; headers are compared
      // trimmed and case-folded ("ТЕЛЕФОН" keeps its 142).
      {"descriptive share",
       Regime::General,
       texts({"Описание", "Название товара", "Цена", "ТЕЛЕФОН"}),
       {},
       642,
       {174, 222, 104, 142},
       true,
       false},
      // Warehouse search: preferred widths when the result column has its 180 px.
      {"search, room",
       Regime::WarehouseSearch,
       kWarehouse,
       {},
       1000,
       {72, 108, 120, 112, 108, 72, 116, 292},
       true,
       true},
      // 88 px short: the columns with the most room give first (24, then 20, 20, 20, then 4).
      {"search, short", Regime::WarehouseSearch, kWarehouse, {}, 800, {72, 88, 116, 92, 88, 72, 92, 180}, true, true},
      // Every column at its hard minimum, and the result column keeps 120.
      {"search, narrow", Regime::WarehouseSearch, kWarehouse, {}, 600, {62, 88, 102, 92, 88, 62, 92, 120}, true, true},
      {"search, other header", Regime::WarehouseSearch, texts({"Прочее"}), {}, 400, {70, 330}, true, true},
      // Issued goods: the description takes the rest.
      {"issued, room", Regime::Issued, issued, {}, 1200, {142, 390, 94, 76, 132, 126, 112, 128}, true, true},
      // The description would get 90: the others give 60 (Статус 22, ШК 20, Дата выдачи 18).
      {"issued, short", Regime::Issued, issued, {}, 900, {124, 150, 94, 76, 112, 104, 112, 128}, true, true},
      // Not even the hard minimums leave 150: the description keeps 110.
      {"issued, narrow", Regime::Issued, issued, {}, 700, {124, 110, 82, 68, 112, 104, 96, 110}, true, true},
      // Without a description the widths scale down (rounded down) or the last column takes the rest.
      {"issued, scaled", Regime::Issued, texts({"Дата выдачи", "Цена", "Статус"}), {}, 300, {117, 77, 104}, true, true},
      {"issued, last takes",
       Regime::Issued,
       texts({"Дата выдачи", "Цена", "Статус"}),
       {},
       400,
       {142, 94, 164},
       true,
       true},
      {"issued, other header", Regime::Issued, texts({"Прочее", "Описание"}), {}, 300, {78, 222}, true, true},
      // Goods on the way: measured with their own minimums; the description takes the spare width.
      {"on way, room",
       Regime::OnWay,
       on_way,
       {{QString::fromUtf8("12345678"), repeat(40), QString::fromUtf8("1 234 ₽"),
         QString::fromUtf8("Оплата при получении"), QString::fromUtf8("123456789")}},
       1000,
       {122, 462, 104, 176, 136},
       true,
       false},
      // Caps of 520 and 260; too wide for the view, so the scroll bar shows as needed.
      {"on way, capped",
       Regime::OnWay,
       on_way,
       {{QString(), repeat(100), repeat(50)}},
       800,
       {122, 520, 260, 176, 136},
       false,
       false},
      {"on way, no description", Regime::OnWay, texts({"Цена", "Артикул"}), {}, 301, {135, 166}, true, false},
  };
  for (const Case& c : cases) {
    const Layout layout = layout_for(c.regime, c.headers, c.sample, c.available, seven_per_char);
    EXPECT_EQ(layout.widths, c.widths) << c.name;
    EXPECT_EQ(layout.scroll_bar_off, c.scroll_bar_off) << c.name;
    EXPECT_EQ(layout.scroll_to_start, c.scroll_to_start) << c.name;
  }
}

TEST(ColumnSizing, ShortRowsMeasureTheirMissingCellsAsEmpty) {
  const Sample sample{{QString::fromUtf8("1")}, {}};
  const Layout layout = general_layout(texts({"Ячейка", "Общая сумма"}), sample, 10, seven_per_char);
  EXPECT_EQ(layout.widths, (std::vector<int>{76, 126}));
  EXPECT_FALSE(layout.scroll_bar_off);
}

TEST(ColumnSizing, TheRegimeFollowsTheSectionAndTheMatchedItemColumn) {
  EXPECT_EQ(regime_for(QStringLiteral("goods_on_way"), false), Regime::OnWay);
  EXPECT_EQ(regime_for(QStringLiteral("goods_not_in_pickpoint"), true), Regime::Issued);
  EXPECT_EQ(regime_for(QStringLiteral("ACTION_WAREHOUSE_BUYERS"), false), Regime::General);
  EXPECT_EQ(regime_for(QStringLiteral("ACTION_WAREHOUSE_BUYERS"), true), Regime::WarehouseSearch);
}

}  // namespace
}  // namespace velkano::shell::column_sizing
