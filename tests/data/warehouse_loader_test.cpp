/*
 * Checks the rows the warehouse loader builds from a fixture SQLite database, together with the
 * text, money and cell-order rules behind them. Most tests insert ready, in-transit and issued
 * goods through FixtureDb, load the kWarehouse section, then compare visible columns as texts and
 * hidden ones as typed records. Issued goods need two records that share an id: item_uid in
 * goods_in_pick_dudov and goods_uid in goods_not_in_pickpoint. Row and item indexes in the checks
 * rely on the loader's cell and client order and on the order of the inserts.
 */
#include "app/data/decoding.h"
#include "app/data/loader/frame.h"
#include "app/data/loader/text_rules.h"
#include "tests/data/loader_support.h"
#include "tests/support/deep_json.h"
#include "tests/support/live_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace velkano;
using namespace velkano::data;
using namespace velkano::test_support;

namespace {

const QString kWarehouse = QString::fromUtf8(ACTION_WAREHOUSE_BUYERS);

// GoogleTest builds a new fixture object for each test, so each one starts with its own folder and
// no records left by another.
class WarehouseLoader : public ::testing::Test {
 protected:
  // Runs ahead of the test body, so the zone is settled before a test stores a local time or
  // formats an expected date.
  void SetUp() override { pin_time_zone(); }
  LiveDbFolder live;
};

// A stored value written in a test: a C string is a text.
struct Value {
  // The constructors are left implicit so that ready can take literals, numbers, null and SqlValue
  // side by side. A literal needs its own constructor, because C++ will not chain two user
  // conversions, const char* to QString to Value.
  SqlValue v;
  Value(const char* text) : v(QString::fromUtf8(text)) {}
  Value(const QString& text) : v(text) {}
  Value(std::monostate) : v(std::monostate{}) {}
  // A plain int would fit this constructor and the double one equally well and fail to compile,
  // which is why the tests spell out std::int64_t{100}.
  Value(std::int64_t i) : v(i) {}
  Value(double d) : v(d) {}
  Value(const SqlValue& value) : v(value) {}
};

// Builds goods that count as ready in a cell. buyer_id is "0", which is no usable client id, so
// buyer_sid decides the client unless extra supplies another buyer_id.
FixtureRow ready(const Value& cell, const Value& sid, const Value& price, FixtureRow extra = {}) {
  FixtureRow row{{"cell", cell.v},           {"buyer_sid", sid.v},
                 {"price", price.v},         {"status", QString("GOODS_READY")},
                 {"buyer_id", QString("0")}, {"info", product_json("name", "Товар")}};
  // Applied last so that extra wins over the defaults: a "status" entry replaces GOODS_READY,
  // while a "shk" entry adds a column the defaults lack.
  for (auto& [k, v] : extra) row[k] = v;
  return row;
}

// The phone is a SqlValue because it may be stored as a number as well as a text;
// SchemaVersionsGiveTheSameRows uses both.
void add_buyer(FixtureDb& f, const QString& sid, const SqlValue& phone) {
  f.insert("buyers", {{"buyer_sid", sid}, {"mobile", phone}});
}

}  // namespace

// The expected texts are written out by hand. 9999.99 reads "10 000 ₽", so the shown price cannot
// tell whether an item reached 10000, and -0.4 must drop its minus once it rounds to zero.
TEST(TextRules, MoneyText) {
  const std::vector<std::pair<double, QString>> cases = {
      {9999.99, "10 000 ₽"}, {10000, "10 000 ₽"},   {0.5, "0 ₽"},  {1.5, "2 ₽"}, {2.5, "2 ₽"},
      {-1500, "-1 500 ₽"},   {12345.6, "12 346 ₽"}, {-0.4, "0 ₽"}, {0, "0 ₽"},   {1234567, "1 234 567 ₽"},
      {-2.5, "-2 ₽"}};
  for (const auto& [amount, expected] : cases) EXPECT_EQ(money_text(amount), expected) << amount;
}

// Punctuation and repeated blanks shrink to one blank between words and to none at the ends, so a
// text made of signs alone becomes empty.
TEST(TextRules, NormalizeItemSearch) {
  const std::vector<std::pair<QString, QString>> cases = {{"Ёлка-Шар 10см", "елка шар 10см"},
                                                          {"  iPhone   15 Pro!", "iphone 15 pro"},
                                                          {"—…", ""},
                                                          {"Кофе «Арабика», 250г", "кофе арабика 250г"},
                                                          {"", ""}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(normalize_item_search(value), expected) << value.toStdString();
}

// Cells with digits go by their number even after a prefix, so A1 counts as 1 and КБТ-3 as 3;
// cells without digits come last. std::sort does not keep the order of equal elements, so the key
// itself has to place "0010" before "10".
TEST(TextRules, CellSortKeyOrdersNumbersThenTexts) {
  std::vector<QString> cells = {"Без ячейки", "10", "2", "A1", "0010", "КБТ-3", "Стеллаж"};
  std::sort(cells.begin(), cells.end(),
            [](const QString& a, const QString& b) { return cell_sort_key(a, "") < cell_sort_key(b, ""); });
  EXPECT_EQ(cells, (std::vector<QString>{"A1", "2", "КБТ-3", "0010", "10", "Без ячейки", "Стеллаж"}));
  // Client ids compare as texts, where "100" precedes "99" because '1' is less than '9'.
  EXPECT_LT(cell_sort_key("5", "100"), cell_sort_key("5", "99")) << "one cell's clients in text order";
  // U+1F600 is stored as a surrogate pair starting with 0xD83D, which is below 0xE000. Comparing
  // UTF-16 units would reverse this pair; comparing code points keeps U+E000 first.
  EXPECT_LT(compare_code_points(QString(QChar(0xE000)), QString::fromUcs4(U"\U0001F600", 1)), 0);
}

// A row stands for one pair of cell and client: client 1001 gets one row in cell 2 and another in
// cell 10, while cell 10 holds separate rows for 1001 and 1003.
TEST_F(WarehouseLoader, GroupsByCellAndClientInCellOrder) {
  FixtureDb f(live.live_path());
  f.insert("goods_in_pick_dudov", ready("10", "1001", std::int64_t{100}));
  f.insert("goods_in_pick_dudov", ready("10", "1001", QString("250.5")));
  f.insert("goods_in_pick_dudov", ready("2", "1001", 300.0));
  // A null id and the id "0" both mean no client, so these two items share one row with the sum 50
  // + 70 = 120.
  f.insert("goods_in_pick_dudov", ready("A1", std::monostate{}, std::int64_t{50}));
  f.insert("goods_in_pick_dudov", ready("A1", QString("0"), std::int64_t{70}));
  f.insert("goods_in_pick_dudov", ready(std::monostate{}, "1002", std::int64_t{10}));
  // The status is matched without regard to case, so this item counts, while the GOODS_RECIEVED
  // one below adds neither its 999 nor a third item to client 1001.
  f.insert("goods_in_pick_dudov", ready("10", "1003", std::int64_t{5}, {{"status", QString("goods_ready")}}));
  f.insert("goods_in_pick_dudov", ready("10", "1001", std::int64_t{999}, {{"status", QString("GOODS_RECIEVED")}}));
  add_buyer(f, "1001", QString("+7 (999) 123-45-67"));
  // The stored word "None" is treated as a missing phone, so client 1003 shows "Нет данных".
  add_buyer(f, "1003", QString("None"));

  const LoadedTable t = load(kWarehouse, f);
  ASSERT_EQ(t.headers.size(), 12u);
  EXPECT_EQ(column_texts(t, "Ячейка"), (QStringList{"A1", "2", "10", "10", "Без ячейки"}));
  EXPECT_EQ(column_texts(t, "ID Клиента"), (QStringList{"Нет данных", "1001", "1001", "1003", "1002"}));
  EXPECT_EQ(column_texts(t, "Телефон"),
            (QStringList{"Нет данных", "+7 (999) 123-45-67", "+7 (999) 123-45-67", "Нет данных", "Нет данных"}));
  EXPECT_EQ(column_texts(t, "Кол-во товаров"), (QStringList{"2", "1", "2", "1", "1"}));
  // Cell 10 of client 1001 adds the number 100 and the text "250.5"; 350.5 is a tie and goes to
  // the even 350.
  EXPECT_EQ(column_texts(t, "Общая сумма"), (QStringList{"120 ₽", "300 ₽", "350 ₽", "5 ₽", "10 ₽"}));
  EXPECT_EQ(column_texts(t, "В пути"), (QStringList{"0", "0", "0", "0", "0"}));
  // A row of another width would leave a header without its cell, or a cell without its header.
  for (const auto& row : t.rows) EXPECT_EQ(row.size(), t.headers.size());
  const auto& items = hidden_at<std::vector<WarehouseItem>>(t, 2, "_hidden_items");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].price, "250 ₽") << "250.5 rounds half to even";
  EXPECT_EQ(items[1].price_value, 250.5);
}

// Four items of one client cover the flags one by one; client 2002 has a plain item, for which no
// filter variant may appear.
TEST_F(WarehouseLoader, ItemsFlagsAndFilterVariants) {
  FixtureDb f(live.live_path());
  const std::vector<FixtureRow> rows = {
      ready("7", "2001", std::int64_t{10000},
            {{"shk", QString("eBY.i3fa9.12.7")}, {"vendor_code", std::int64_t{1234567}}}),
      ready("7", "2001", 9999.99, {{"info", product_json("name", "", "Bosch")}, {"shk", std::monostate{}}}),
      ready("7", "2001", std::int64_t{100},
            {{"payment_type_value", QString("sr_refund")}, {"info", QString("не JSON")}}),
      ready("7", "2001", QString("цена"), {{"item_uid", QString("wh_ro_sr_55")}, {"shk", percent_encoded("ШК 1")}}),
      ready("8", "2002", std::int64_t{500}),
  };
  for (const auto& r : rows) f.insert("goods_in_pick_dudov", r);
  const LoadedTable t = load(kWarehouse, f);
  ASSERT_EQ(t.rows.size(), 2u);
  const auto& items = hidden_at<std::vector<WarehouseItem>>(t, 0, "_hidden_items");
  ASSERT_EQ(items.size(), 4u);
  // The two flags at the end are supplier return and expensive. The vendor code was stored as an
  // integer and must come out as text, and the shown code is the 3fa9 inside eBY.i3fa9.12.7.
  EXPECT_EQ(items[0], (WarehouseItem{"Товар", "3fa9", "10 000 ₽", 10000, "1234567", false, true}));
  // 9999.99 is shown as "10 000 ₽" yet is not expensive, because the flag looks at the stored
  // price and not at the rounded text. The empty name gives way to the brand.
  EXPECT_EQ(items[1], (WarehouseItem{"Bosch", "Нет ШК", "10 000 ₽", 9999.99, "", false, false}));
  // Info that cannot be parsed costs the item its name alone; its price and its supplier-return
  // flag are still read.
  EXPECT_EQ(items[2], (WarehouseItem{"Неизвестный товар", "Нет ШК", "100 ₽", 100, "", true, false}));
  EXPECT_EQ(items[3].shk, "ШК 1");
  // This item has no return payment type; the wh_ro_sr_ start of its item_uid is enough to mark
  // it.
  EXPECT_TRUE(items[3].is_supplier_return);
  EXPECT_EQ(items[3].price_value, 0) << "a price that is no number counts as 0";

  const auto& pairs = hidden_at<std::vector<ItemSearchPair>>(t, 0, "_hidden_search_items");
  ASSERT_EQ(pairs.size(), 4u);
  // The second field is the normalized name, vendor code and shown code in that order, which lets
  // one search cover all three.
  EXPECT_EQ(pairs[0], (ItemSearchPair{"Товар", "товар 1234567 3fa9"}));
  const auto& variants = hidden_at<FilterVariants>(t, 0, "_hidden_filter_variants");
  // Items 2 and 3 are supplier returns and item 0 is expensive, so "either" holds three of the
  // four. Its total is 10000 + 100 + 0, the last item's price being no number.
  ASSERT_EQ(variants.size(), 3u);
  EXPECT_EQ(variants.at(FILTER_SUPPLIER_RETURNS).count, "2");
  EXPECT_EQ(variants.at(FILTER_EXPENSIVE).items, std::vector<WarehouseItem>{items[0]});
  EXPECT_EQ(variants.at(FILTER_EITHER).count, "3");
  EXPECT_EQ(variants.at(FILTER_EITHER).total, "10 100 ₽");
  EXPECT_TRUE(hidden_at<FilterVariants>(t, 1, "_hidden_filter_variants").empty()) << "no item selected, no entry";
}

// Names, prices and supplier-return marks are read from SQLite's bytes on fast paths; every item
// must come out as the rules read the stored value.
TEST_F(WarehouseLoader, ItemsAreReadAsTheRulesReadTheStoredValues) {
  // The names range from ordinary to odd: numbers, lists and objects as names, escapes, a repeated
  // key, a trailing comma, blanks around the object, and values that are not text at all.
  const std::vector<SqlValue> infos = {product_json("name", "Кружка"),
                                       product_json("name", "", "Bosch"),
                                       QString(R"({"name": " пробелы "})"),
                                       QString(R"({"name": 0, "brand": "B"})"),
                                       QString(R"({"name": 12.5})"),
                                       QString(R"({"name": true})"),
                                       QString(R"({"name": ["a", 1]})"),
                                       QString(R"({"name": {"z": 1, "a": 2}})"),
                                       QString(R"({"name": null, "brand": ""})"),
                                       QString(R"({"brand": "\u0411\u0440\u0435\u043d\u0434", "name": ""})"),
                                       QString(R"({"name":"x",})"),
                                       QString(R"({"name":"a","name":"b"})"),
                                       QString("  {\"name\":\"края\"}\u00a0"),
                                       QString("не JSON"),
                                       std::int64_t{5},
                                       std::monostate{},
                                       QString(""),
                                       QByteArray(R"({"name":"blob"})")};
  const std::vector<SqlValue> prices = {QString(" 350.5 "),
                                        QString("0350"),
                                        QString("-0"),
                                        QString("1e3"),
                                        QString("9999.995"),
                                        QString("12345678901234567890.5"),
                                        QString("1,5"),
                                        QString("\u00a0100"),
                                        QString("inf"),
                                        QString(".5"),
                                        10000.0,
                                        std::int64_t{-7},
                                        std::monostate{},
                                        QString("abc"),
                                        QString("5."),
                                        QString("+5"),
                                        QString(""),
                                        QString("  ")};
  const std::vector<SqlValue> marks = {QString("sr_return"), QString(" SR"),        QString("s r"),
                                       QString("\u017Fr"),   QString("Sr\u00e9"),   QString("S"),
                                       QString("\u00a0sr"),  QString("PREPAID"),    std::monostate{},
                                       std::int64_t{5},      QString("wh_ro_sr_1"), QString("WH_RO_S")};
  FixtureDb f(live.live_path());
  f.begin();
  // The longest list sets the number of items and the shorter ones repeat by index modulo their
  // size: with 12 marks, item 12 takes marks[0] again.
  const std::size_t n = std::max({infos.size(), prices.size(), marks.size()});
  for (std::size_t i = 0; i < n; ++i) {
    const SqlValue& mark = marks[i % marks.size()];
    // One cell and one client put all items in a single row, and items[i] is then compared with
    // the i-th insert. The mark goes into both columns, since either of them may flag a return.
    f.insert("goods_in_pick_dudov",
             ready("1", "9001", prices[i % prices.size()],
                   {{"info", infos[i % infos.size()]}, {"payment_type_value", mark}, {"item_uid", mark}}));
  }
  f.commit();
  const LoadedTable t = load(kWarehouse, f);
  ASSERT_EQ(t.rows.size(), 1u);
  const auto& items = hidden_at<std::vector<WarehouseItem>>(t, 0, "_hidden_items");
  ASSERT_EQ(items.size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    // The expected name starts as the unknown product and changes only if the info parses as an
    // object. The first truthy value of name and brand wins; without the break a brand would
    // overwrite the name.
    QString name = QStringLiteral("Неизвестный товар");
    if (const auto object = parse_json_object(db::value_text(infos[i % infos.size()]))) {
      for (const char* key : {"name", "brand"}) {
        const auto it = object->find(key);
        if (it != object->end() && json_truthy(*it)) {
          name = json_text(*it);
          break;
        }
      }
    }
    // A text must parse whole and be finite, stored numbers are taken as they are, and anything
    // else, such as null, leaves the price at 0.
    const SqlValue& stored = prices[i % prices.size()];
    double price = 0;
    if (const auto* text = std::get_if<QString>(&stored)) {
      bool ok = false;
      const double value = text->trimmed().toDouble(&ok);
      if (ok && std::isfinite(value)) price = value;
    } else if (const auto* d = std::get_if<double>(&stored)) {
      price = *d;
    } else if (const auto* v = std::get_if<std::int64_t>(&stored)) {
      price = static_cast<double>(*v);
    }
    // Trimming and upper-casing the full Unicode text comes first, so " SR" and the long s are
    // judged by the same prefix test as "sr_return".
    const QString mark = db::value_text(marks[i % marks.size()]).trimmed().toUpper();
    EXPECT_EQ(items[i].name, name) << i;
    EXPECT_EQ(items[i].price_value, price) << i;
    EXPECT_EQ(items[i].price, money_text(price)) << i;
    EXPECT_EQ(items[i].is_supplier_return, mark.startsWith("SR") || mark.startsWith("WH_RO_SR")) << i;
  }
}

// A name or brand nested far too deep is broken JSON: the item shows as unknown, the worker
// neither copies nor writes the tree.
TEST_F(WarehouseLoader, TooDeepInfoShowsTheUnknownProduct) {
  // The depth sits under name, under brand, and under an unrelated key. The third has a good
  // top-level name "x", yet the item is still unknown because the whole info is rejected, not just
  // the deep value.
  const std::vector<QString> infos = {
      with_deep_array(R"({"name": )", "}"),
      with_deep_array(R"({"name": "", "brand": )", "}"),
      with_deep_array(R"({"id": {"name": )", R"(}, "name": "x"})"),
  };
  FixtureDb f(live.live_path());
  for (const QString& info : infos)
    f.insert("goods_in_pick_dudov", ready("1", "9001", std::int64_t{100}, {{"info", info}}));
  // A normal item inserted last shows that broken neighbours neither drop it nor take its name.
  f.insert("goods_in_pick_dudov", ready("1", "9001", std::int64_t{100}, {{"info", product_json("name", "Кружка")}}));
  const LoadedTable t = load(kWarehouse, f);
  ASSERT_EQ(t.rows.size(), 1u);
  const auto& items = hidden_at<std::vector<WarehouseItem>>(t, 0, "_hidden_items");
  ASSERT_EQ(items.size(), infos.size() + 1);
  for (std::size_t i = 0; i < infos.size(); ++i) EXPECT_EQ(items[i].name, "Неизвестный товар") << i;
  EXPECT_EQ(items.back().name, "Кружка");
}

// Client 3001 has ready goods in two cells, so both rows must carry the full lists rather than
// splitting them or filling just the first.
TEST_F(WarehouseLoader, AttachesTheClientsGoodsOnTheWayAndIssuedGoods) {
  FixtureDb f(live.live_path());
  const QDateTime now = f.now();
  f.insert("goods_in_pick_dudov", ready("3", "3001", std::int64_t{100}));
  f.insert("goods_in_pick_dudov", ready("4", "3001", std::int64_t{100}));
  // The uid doubles as the title, so the names in the loaded list tell which records passed.
  // days_ago is a double to allow ages such as 15.2 days.
  auto way = [&](const char* uid, const SqlValue& status, double days_ago) {
    f.insert("goods_on_way", {{"item_uid", QString(uid)},
                              {"buyer_sid", QString("3001")},
                              {"status", status},
                              {"status_updated", iso_local(now.addSecs(static_cast<qint64>(-days_ago * 86400)))},
                              {"info", product_json("title", uid)},
                              {"price", std::int64_t{10}}});
  };
  // Two of the six remain. Thirteen days is recent enough and 15.2 is not; another status or none
  // rules an item out, and so does an entry in goods_for_actualization under the same uid.
  way("counted", QString("GOODS_ON_WAY"), 1);
  way("thirteen days", QString("GOODS_ON_WAY"), 13);
  way("fifteen days", QString("GOODS_ON_WAY"), 15.2);
  way("declined", QString("GOODS_DECLINED"), 1);
  way("no status", std::monostate{}, 1);
  way("received", QString("GOODS_ON_WAY"), 1);
  f.insert("goods_for_actualization", {{"item_uid", QString("received")}});

  // Issued: the same moment in seconds and in milliseconds, newest first across both units.
  auto issued = [&](const char* uid, const SqlValue& at, const SqlValue& status) {
    // This record ties the item to client 3001 and holds its name and price; the one in
    // goods_not_in_pickpoint holds the time and the status that is shown.
    f.insert("goods_in_pick_dudov", ready("3", "3001", std::int64_t{40},
                                          {{"item_uid", QString(uid)},
                                           {"status", QString("GOODS_RECIEVED")},
                                           {"info", product_json("name", uid)}}));
    f.insert("goods_not_in_pickpoint", {{"goods_uid", QString(uid)}, {"action_at", at}, {"status", status}});
  };
  // Inserted out of time order and in mixed units on purpose: sorting the raw numbers would put
  // every millisecond value ahead of the seconds, three days before two days.
  issued("two days, seconds", seconds_before(now, 2), QString("GOODS_RECIEVED"));
  issued("one day, ms", ms_before(now, 1), QString("goods_courier_received"));
  issued("three days, ms", ms_before(now, 3), QString("GOODS_DECLINED"));
  // Forty days is still listed, so the age limit of goods on the way does not apply here, and an
  // unknown status word gets a text of its own instead of hiding the item.
  issued("forty days, seconds", seconds_before(now, 40), QString("ODD_WORD"));
  issued("no time", QString("вчера"), QString("GOODS_RECIEVED"));
  // A written-off item is left out, which makes the count 5 from six records.
  issued("written off", ms_before(now, 1), QString("GOODS_STATUS_WRITTEN_OFF_FROM_PICKPOINT"));

  const LoadedTable t = load(kWarehouse, f);
  ASSERT_EQ(t.rows.size(), 2u);
  for (std::size_t r : {0u, 1u}) {
    EXPECT_EQ(text_at(t, r, "В пути"), "2") << "the same client shows the same lists on both rows";
    EXPECT_EQ(text_at(t, r, "Выкупленные ШК"), "5");
  }
  const auto& on_way = hidden_at<std::vector<OnWayItem>>(t, 0, "_hidden_on_way");
  QStringList names;
  for (const auto& item : on_way) names << item.name;
  EXPECT_EQ(names, (QStringList{"counted", "thirteen days"}));
  const auto& bought = hidden_at<std::vector<BoughtItem>>(t, 0, "_hidden_bought");
  QStringList order, statuses;
  for (const auto& item : bought) order << item.name, statuses << item.status;
  // "no time" has a date that cannot be read, so it goes after all the dated items.
  EXPECT_EQ(order,
            (QStringList{"one day, ms", "two days, seconds", "three days, ms", "forty days, seconds", "no time"}));
  EXPECT_EQ(statuses,
            (QStringList{"Получен клиентом", "Получен клиентом", "Отклонён", "Статус неизвестен", "Получен клиентом"}));
  // Checks the item stamped in seconds: taken for milliseconds, a present-day value would show a
  // date in January 1970.
  EXPECT_EQ(bought[1].date, QDateTime::fromSecsSinceEpoch(seconds_before(now, 2)).toString("dd.MM.yyyy HH:mm"));
  EXPECT_EQ(bought[4].date, "Дата неизвестна");
  // 40 can come only from the goods_in_pick_dudov record, as the issue record is inserted without
  // a price.
  EXPECT_EQ(bought[0].price, "40 ₽");
}

// Items without a usable client id gather under "Нет данных", which is no client: nothing of the
// other tables is attached to that row, even where a stored id reads "Нет данных" too.
TEST_F(WarehouseLoader, TheRowWithoutAClientGetsNoLists) {
  FixtureDb f(live.live_path());
  // The placeholder text is itself stored as a client id below, so a lookup by the row's shown id
  // would find goods on the way, an issued item and a phone.
  const QString none = QStringLiteral("Нет данных");
  f.insert("goods_in_pick_dudov", ready("1", std::monostate{}, std::int64_t{10}));
  f.insert("goods_in_pick_dudov", ready("2", "5001", std::int64_t{10}));
  f.insert("goods_on_way", {{"item_uid", QString("w1")},
                            {"buyer_sid", none},
                            {"status", QString("GOODS_ON_WAY")},
                            {"status_updated", iso_local(f.now())}});
  f.insert("goods_in_pick_dudov",
           ready("3", none, std::int64_t{10}, {{"item_uid", QString("g1")}, {"status", QString("GOODS_RECIEVED")}}));
  f.insert("goods_not_in_pickpoint",
           {{"goods_uid", QString("g1")}, {"action_at", ms_before(f.now(), 1)}, {"status", QString("GOODS_RECIEVED")}});
  add_buyer(f, none, QString("+79990001122"));
  const LoadedTable t = load(kWarehouse, f);
  // The issued item in cell 3 opens no row of its own; rows come from ready goods alone.
  ASSERT_EQ(column_texts(t, "ID Клиента"), (QStringList{none, "5001"}));
  EXPECT_EQ(text_at(t, 0, "В пути"), "0");
  EXPECT_EQ(text_at(t, 0, "Выкупленные ШК"), "0");
  EXPECT_EQ(text_at(t, 0, "Телефон"), none);
}

TEST_F(WarehouseLoader, SchemaVersionsGiveTheSameRows) {
  // Taken once and given to both databases, so a clock that moves between the two builds cannot
  // make their times differ.
  const QDateTime now = QDateTime::currentDateTime();
  auto build = [&](const QString& path, SchemaVariant variant) {
    FixtureDb f(path, variant, JournalMode::Rollback, now);
    // Warehouse order of client columns: buyer_id (user_id) before buyer_sid (user_sid).
    f.insert("goods_in_pick_dudov", ready("5", "4001", std::int64_t{100}, {{"buyer_id", std::int64_t{0}}}));
    // A usable buyer_id wins over buyer_sid, so this item leaves client 4001 and forms a row for
    // 777. The 0 above and the null below are not usable and fall back to buyer_sid.
    f.insert("goods_in_pick_dudov", ready("5", "4001", std::int64_t{200}, {{"buyer_id", std::int64_t{777}}}));
    f.insert("goods_in_pick_dudov", ready("6", "4002", std::int64_t{300}, {{"buyer_id", std::monostate{}}}));
    f.insert("goods_in_pick_dudov", ready("6", "4002", std::int64_t{30},
                                          {{"item_uid", QString("g1")}, {"status", QString("GOODS_RECIEVED")}}));
    f.insert("goods_not_in_pickpoint",
             {{"goods_uid", QString("g1")}, {"action_at", ms_before(now, 1)}, {"status", QString("GOODS_RECIEVED")}});
    add_buyer(f, "4001", QString("79991234567"));
    // Stored as an integer, this phone must read as the same digits in text form.
    add_buyer(f, "4002", std::int64_t{79990000000});
    return load(kWarehouse, f);
  };
  const LoadedTable current = build(live.live_path(), SchemaVariant::Current);
  const LoadedTable legacy = build(live.file("legacy.sqlite"), SchemaVariant::Legacy);
  // The current schema is compared with written-out values first; otherwise two results that are
  // wrong in the same way would pass as equal. Client 777 has no buyers record and so no phone.
  EXPECT_EQ(column_texts(current, "ID Клиента"), (QStringList{"4001", "777", "4002"}));
  EXPECT_EQ(column_texts(current, "Телефон"), (QStringList{"79991234567", "Нет данных", "79990000000"}));
  for (const char* header : {"Ячейка", "ID Клиента", "Телефон", "Кол-во товаров", "Общая сумма", "Выкупленные ШК"}) {
    EXPECT_EQ(column_texts(legacy, header), column_texts(current, header)) << header;
  }
}

TEST_F(WarehouseLoader, WithoutBuyersEveryPhoneIsMissing) {
  FixtureDb f(live.live_path());
  f.populate();
  // Dropped after populate, so the goods stay and only the phones are lost: a missing buyers table
  // must not fail the load.
  f.exec("DROP TABLE buyers");
  const LoadedTable t = load(kWarehouse, f);
  // Without any rows the loop below would check nothing and still pass.
  ASSERT_FALSE(t.rows.empty());
  for (const QString& phone : column_texts(t, "Телефон")) EXPECT_EQ(phone, "Нет данных");
}

TEST_F(WarehouseLoader, StatusPayloads) {
  {
    // The inner scope destroys this database object before another is opened on the same path.
    // Unsuitable columns and a missing table must end in the same status payload.
    FixtureDb broken(live.live_path(), SchemaVariant::Broken);
    broken.populate();
    expect_status(load(kWarehouse, broken), TableKind::Status, "Ошибка", "Не удалось получить список ячеек");
    broken.exec("DROP TABLE goods_in_pick_dudov");
    expect_status(load(kWarehouse, broken), TableKind::Status, "Ошибка", "Не удалось получить список ячеек");
  }
  FixtureDb f(live.live_path());
  f.populate();
  const LoadedTable busy_free = load(kWarehouse, f);
  // The baseline for the loop below: with no writer in the way the same database gives ordinary
  // rows and no transient mark.
  EXPECT_FALSE(busy_free.transient);
  EXPECT_EQ(busy_free.kind, TableKind::Rows);
  EXPECT_EQ(busy_free.headers.size(), 12u);

  for (const char* section : {ACTION_WAREHOUSE_BUYERS, GOODS_ON_WAY, GOODS_NOT_IN_PICKPOINT}) {
    // Made inside the loop, so the write lock is released at the end of each pass and taken anew
    // for the next section.
    HeldWrite ru_zadar(live.live_path());
    const LoadedTable t = load(section, f);
    // In the program's words, never the database's.
    expect_status(t, TableKind::LoadFailure, data::loader::RU_ZADAR_WRITING, data::loader::LOADS_BY_ITSELF);
    EXPECT_TRUE(t.transient) << section;
  }
  // No database was created at this path, so the loader is called with the path itself. Unlike a
  // busy database, a missing file is not marked transient.
  const LoadedTable missing = data::load_table_data(kWarehouse, live.file("missing.sqlite"));
  expect_status(missing, TableKind::LoadFailure, "Ошибка загрузки", "unable to open database file");
  EXPECT_FALSE(missing.transient);
}

TEST_F(WarehouseLoader, ManyClientsStayWithinTheParameterLimit) {
  FixtureDb f(live.live_path());
  // Two thousand clients are more than one statement may bind, so the loader has to split its id
  // lists.
  FixtureScale scale;
  scale.clients = 2000;
  scale.goods_in_point = 5000;
  scale.cells = 400;
  scale.goods_on_way = 3000;
  scale.issued = 3000;
  f.populate(scale, 11);
  std::int64_t buyers_with_phone = 0;
  // Counts phones that are not blank in the table, as a measure for the loaded ones at the end.
  for (const auto& row : f.connection().query("SELECT COUNT(*) FROM buyers WHERE TRIM(COALESCE(mobile, '')) != ''")) {
    buyers_with_phone = std::get<std::int64_t>(row.front());
  }
  // Started after the fixture's inserts and the count above, and emptied right after the three
  // loads, so the log covers the loader's own statements.
  StatementLog::start();
  for (const char* section : {ACTION_WAREHOUSE_BUYERS, GOODS_ON_WAY, GOODS_NOT_IN_PICKPOINT}) {
    const LoadedTable t = load(section, f);
    ASSERT_GT(t.rows.size(), 100u) << section;
  }
  const auto statements = StatementLog::take();
  ASSERT_FALSE(statements.empty());
  int lookups = 0;
  // Every statement must keep to the limit, not just the phone lookup, which is also counted to
  // prove that it ran in several parts.
  for (const auto& s : statements) {
    EXPECT_LE(s.parameters, 802) << s.sql.left(120).toStdString();
    if (s.sql.contains(QLatin1String("FROM \"buyers\""))) ++lookups;
  }
  EXPECT_GT(lookups, 3) << "the phone lookup was split into chunks";
  const LoadedTable t = load(kWarehouse, f);
  // A set, because a client with goods in several cells has a row for each of them and would be
  // counted more than once.
  QSet<QString> with_phone;
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    if (text_at(t, r, "Телефон") != "Нет данных") with_phone.insert(text_at(t, r, "ID Клиента"));
  }
  // Half is a floor, not an exact count: a client needs ready goods to have a row, and a stored
  // phone such as "None" is counted by the query but shown as missing.
  EXPECT_GT(with_phone.size(), buyers_with_phone / 2) << "phones found across every chunk";
}

TEST_F(WarehouseLoader, AnIssuedItemIsCountedOnceWhateverIdsItCarries) {
  // More active clients than one batch of ids holds, and an issued item whose two client columns
  // name active clients of different batches: it belongs to the first usable id only, once.
  FixtureDb f(live.live_path());
  f.begin();
  // Makes 401 clients, 100000 to 100400, all in cell 1. Their ids have the same length, so text
  // order matches number order and row 0 is 100000 while row 400 is 100400.
  for (int i = 0; i <= 400; ++i) {
    f.insert("goods_in_pick_dudov",
             ready("1", std::int64_t{100000 + i}, std::int64_t{10}, {{"buyer_id", std::monostate{}}}));
  }
  // buyer_id names the first client and buyer_sid the last. buyer_id is looked at first and is
  // usable, so the item belongs to 100000.
  f.insert("goods_in_pick_dudov", ready("1", "100400", std::int64_t{10},
                                        {{"buyer_id", std::int64_t{100000}},
                                         {"item_uid", QString("shared")},
                                         {"status", QString("GOODS_RECIEVED")}}));
  f.insert(
      "goods_not_in_pickpoint",
      {{"goods_uid", QString("shared")}, {"action_at", ms_before(f.now(), 1)}, {"status", QString("GOODS_RECIEVED")}});
  f.commit();
  const LoadedTable t = load(kWarehouse, f);
  // Still 401 rows: the issued item adds to a list but opens no row.
  ASSERT_EQ(t.rows.size(), 401u);
  EXPECT_EQ(text_at(t, 0, "ID Клиента"), "100000");
  EXPECT_EQ(text_at(t, 0, "Выкупленные ШК"), "1");
  EXPECT_EQ(text_at(t, 400, "ID Клиента"), "100400");
  // Client 100400 matches the item's buyer_sid and must still show 0; matching each batch against
  // both columns would count the item for both clients.
  EXPECT_EQ(text_at(t, 400, "Выкупленные ШК"), "0");
}
