/*
 * Checks the tables loaded for two sections, goods on their way and goods already issued. A test
 * fills a fixture database with rows, calls load, and compares headers, visible texts and the
 * ProductMeta record kept in a hidden column. Row ages are counted back from the same time the
 * fixture hands to the loader, so the age limits do not depend on how long a test runs. Several
 * tests then alter the schema and load again to see which columns and filters fall away.
 */
#include "tests/data/loader_support.h"
#include "tests/support/deep_json.h"
#include "tests/support/live_db.h"

#include <gtest/gtest.h>

using namespace velkano;
using namespace velkano::data;
using namespace velkano::test_support;

namespace {

const QString kOnWay = QString::fromUtf8(GOODS_ON_WAY);
const QString kIssued = QString::fromUtf8(GOODS_NOT_IN_PICKPOINT);

// GoogleTest builds a new object of this class for every test, so tests do not share a folder.
class ProductLoader : public ::testing::Test {
 protected:
  // Runs before the test body, because the rows and some expected texts are made from local time.
  void SetUp() override { pin_time_zone(); }
  LiveDbFolder live;
};

// Builds a row that the section shows as it stands: paid, on its way, with a fresh enough update
// time. The uid is also stored as the product name, which lets names_of tell which rows came
// through a filter.
FixtureRow on_way(const QString& uid, const QDateTime& updated, FixtureRow extra = {}) {
  FixtureRow row{{"item_uid", uid},
                 {"shk", QString("2000%1").arg(qHash(uid) % 1000)},
                 {"buyer_sid", QString("5001")},
                 {"info", product_json("name", uid)},
                 {"is_paid", std::int64_t{1}},
                 {"payment_type", QString("payment_by_card")},
                 {"price", std::int64_t{1500}},
                 {"vendor_code", QString("777")},
                 {"status", QString("GOODS_ON_WAY")},
                 {"status_updated", iso_local(updated)}};
  // Overrides replace defaults of the same key and add new keys. Passing std::monostate leaves the
  // key in place with an empty value, which is how the tests below make a null column.
  for (auto& [k, v] : extra) row[k] = v;
  return row;
}

// Reads the hidden record, not a visible column, so it works for both sections although their
// headers differ. A row without that record makes hidden_at throw; an empty table gives an empty
// list.
QStringList names_of(const LoadedTable& t) {
  QStringList out;
  for (std::size_t r = 0; r < t.rows.size(); ++r) out << hidden_at<ProductMeta>(t, r, "_hidden_product").name;
  return out;
}

}  // namespace

TEST_F(ProductLoader, OnWayShowsTheSameRowsInBothSchemaVersions) {
  // One time serves both databases. With a separate clock for each, the stored times would differ
  // and the comparison of the two tables would no longer be about the schema alone.
  const QDateTime now = QDateTime::currentDateTime();
  // The fixture lives only inside the lambda; the loaded table is returned and used after the
  // fixture is gone.
  auto build = [&](const QString& path, SchemaVariant variant) {
    FixtureDb f(path, variant, JournalMode::Rollback, now);
    f.insert("goods_on_way", on_way("a", now.addDays(-1)));
    // The opposite of row "a": unpaid and without a client, so it takes the pay-on-receipt text
    // and the "Нет данных" phone.
    f.insert("goods_on_way", on_way("b", now.addDays(-2),
                                    {{"is_paid", std::int64_t{0}},
                                     {"payment_type", QString("PAYMENT_BY_CASH")},
                                     {"buyer_sid", std::monostate{}}}));
    f.insert("buyers", {{"buyer_sid", QString("5001")}, {"mobile", QString("+7 900 111-22-33")}});
    return load(kOnWay, f);
  };
  const LoadedTable current = build(live.live_path(), SchemaVariant::Current);
  const LoadedTable legacy = build(live.file("legacy.sqlite"), SchemaVariant::Legacy);
  const std::vector<QString> headers{"ШК",   "ID клиента", "Описание",      "Тип оплаты",
                                     "Цена", "Артикул",    "_hidden_phone", "_hidden_product"};
  EXPECT_EQ(current.headers, headers);
  // Compares the whole tables, so the checks below need to look at only one of them.
  EXPECT_EQ(legacy, current);
  ASSERT_EQ(current.rows.size(), 2u);
  EXPECT_EQ(text_at(current, 0, "Тип оплаты"), "Оплачено");
  EXPECT_EQ(text_at(current, 1, "Тип оплаты"), "Оплата при получении");
  EXPECT_EQ(text_at(current, 0, "Цена"), "1 500 ₽");
  EXPECT_EQ(text_at(current, 0, "_hidden_phone"), "+7 900 111-22-33");
  EXPECT_EQ(text_at(current, 1, "_hidden_phone"), "Нет данных");
  ProductMeta meta = hidden_at<ProductMeta>(current, 0, "_hidden_product");
  ProductMeta expected;
  expected.name = "a";
  // The code is made from a hash of the uid, so it is taken from the visible column. This checks
  // that record and column agree, not the number itself.
  expected.shk = text_at(current, 0, "ШК");
  expected.price = "1 500 ₽";
  expected.vendor_code = "777";
  expected.client_id = "5001";
  expected.phone = "+7 900 111-22-33";
  expected.source = "goods_on_way";
  expected.payment = "Оплачено";
  EXPECT_EQ(meta, expected);
}

TEST_F(ProductLoader, OnWayHidesDeclinedOldUnknownAndReceivedGoods) {
  FixtureDb f(live.live_path());
  const QDateTime now = f.now();
  f.insert("goods_on_way", on_way("shown", now.addSecs(-3600)));
  // With the next row this brackets the age limit: 13 days is still shown, 15 days is not.
  f.insert("goods_on_way", on_way("thirteen days", now.addDays(-13)));
  f.insert("goods_on_way", on_way("fifteen days", now.addDays(-15)));
  f.insert("goods_on_way", on_way("declined", now, {{"status", QString("GOODS_DECLINED")}}));
  f.insert("goods_on_way", on_way("no status", now, {{"status", std::monostate{}}}));
  // While the column exists, a row with no update time is hidden just like one that is too old.
  f.insert("goods_on_way", on_way("no update time", now, {{"status_updated", std::monostate{}}}));
  // This row and the sticker pool one below would pass the status and age filters; only the
  // matching uid in the other table hides them.
  f.insert("goods_on_way", on_way("in the point", now));
  f.insert("goods_in_pick_dudov", {{"item_uid", QString("in the point")}, {"cell", QString("3")}});
  f.insert("goods_on_way", on_way("in the sticker pool", now));
  f.insert("sticker pool", {{"goods_uid", QString("in the sticker pool")}});
  EXPECT_EQ(names_of(load(kOnWay, f)), (QStringList{"shown", "thirteen days"}));

  // Without a status_updated column goods of any age are shown.
  f.exec("ALTER TABLE goods_on_way DROP COLUMN status_updated");
  // Only the age filter goes away: the 15-day row and the one without a time appear, while
  // declined, status-less and already received goods stay hidden.
  EXPECT_EQ(names_of(load(kOnWay, f)), (QStringList{"shown", "thirteen days", "fifteen days", "no update time"}));
}

TEST_F(ProductLoader, OnWayPaymentAndPriceTexts) {
  struct Case {
    SqlValue is_paid;
    QString shown;
  };
  // The flag may be a number or text. Text is matched without regard to case or outer spaces, so "
  // TRUE " counts as paid. An empty string means payment on receipt, but a null gives an empty
  // cell.
  const std::vector<Case> cases = {{std::int64_t{1}, "Оплачено"},
                                   {QString("yes"), "Оплачено"},
                                   {QString(" TRUE "), "Оплачено"},
                                   {QString("Оплачено"), "Оплачено"},
                                   {2.0, "Оплачено"},
                                   {std::int64_t{0}, "Оплата при получении"},
                                   {QString(""), "Оплата при получении"},
                                   {QString("no"), "Оплата при получении"},
                                   {std::monostate{}, ""}};
  FixtureDb f(live.live_path());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The rows share one update time, and the checks below pair row i with case i, so this relies
    // on equal times coming back in insertion order.
    f.insert("goods_on_way", on_way(QString("p%1").arg(i), f.now(),
                                    {{"is_paid", cases[i].is_paid},
                                     {"price", i == 0 ? SqlValue{QString("по запросу")} : SqlValue{12345.6}}}));
  }
  const LoadedTable t = load(kOnWay, f);
  ASSERT_EQ(t.rows.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(text_at(t, i, "Тип оплаты"), cases[i].shown) << i;
  EXPECT_EQ(text_at(t, 0, "Цена"), "по запросу");
  // A numeric price is rounded to whole roubles and grouped by thousands: 12345.6 becomes 12 346.
  // Text that is no number, as in row 0, is shown unchanged.
  EXPECT_EQ(text_at(t, 1, "Цена"), "12 346 ₽");

  FixtureDb legacy(live.file("legacy.sqlite"), SchemaVariant::Legacy);
  legacy.insert("goods_on_way", on_way("x", legacy.now(), {{"payment_type", QString("PAYMENT_BY_CARD")}}));
  // on_way still sets is_paid to 1 here, yet the text follows payment_type. An unknown code is
  // made readable: goods_ready becomes "Goods ready".
  legacy.insert("goods_on_way", on_way("y", legacy.now(), {{"payment_type", QString("goods_ready")}}));
  const LoadedTable lt = load(kOnWay, legacy);
  EXPECT_EQ(column_texts(lt, "Тип оплаты"), (QStringList{"Оплачено", "Goods ready"}));
}

TEST_F(ProductLoader, OnWayStatusPayload) {
  FixtureDb broken(live.live_path(), SchemaVariant::Broken);
  broken.populate();
  expect_status(load(kOnWay, broken), TableKind::Status, "Нет данных", "Нет подходящих столбцов");
  broken.exec("DROP TABLE goods_on_way");
  // A missing table ends in the same status as a table without usable columns. The issued section
  // differs: there a missing table is a load failure.
  expect_status(load(kOnWay, broken), TableKind::Status, "Нет данных", "Нет подходящих столбцов");
}

TEST_F(ProductLoader, IssuedGoodsOfTheLastFourteenDaysNewestFirst) {
  FixtureDb f(live.live_path());
  const QDateTime now = f.now();
  struct Issue {
    const char* uid;
    SqlValue at;
    const char* status;
  };
  // action_at comes in seconds or in milliseconds, and both must be recognised. The 13-day and
  // 15-day pairs test the limit in each unit; milliseconds taken for seconds would land far in the
  // future and let the 15-day row through. The 13.1 keeps the two 13-day rows in a definite order,
  // and the newest rows are inserted late so that sorting has work to do.
  const std::vector<Issue> issues = {
      {"13 days, seconds", seconds_before(now, 13), "GOODS_RECIEVED"},
      {"13 days, ms", ms_before(now, 13.1), "GOODS_RECIEVED"},
      {"15 days, seconds", seconds_before(now, 15), "GOODS_RECIEVED"},
      {"15 days, ms", ms_before(now, 15), "GOODS_RECIEVED"},
      {"1 day, seconds", seconds_before(now, 1), "goods_courier_received"},
      {"2 days, ms", ms_before(now, 2), "GOODS_STATUS_WRITTEN_OFF_FROM_PICKPOINT"},
      {"3 days, seconds", seconds_before(now, 3), "GOODS_RETURN_AFTER_RECEIVED"},
  };
  // An issued product is two rows joined by uid: the first gives name, price and cell, the second
  // time and status. The first always says GOODS_RECIEVED, so the differing texts expected below
  // prove that the status is taken from the second.
  for (const Issue& i : issues) {
    f.insert("goods_in_pick_dudov", {{"item_uid", QString(i.uid)},
                                     {"cell", QString("9")},
                                     {"info", product_json("name", i.uid)},
                                     {"price", std::int64_t{500}},
                                     {"buyer_sid", QString("6001")},
                                     {"status", QString("GOODS_RECIEVED")}});
    f.insert("goods_not_in_pickpoint",
             {{"goods_uid", QString(i.uid)}, {"action_at", i.at}, {"status", QString(i.status)}});
  }
  const LoadedTable t = load(kIssued, f);
  EXPECT_EQ(names_of(t),
            (QStringList{"1 day, seconds", "2 days, ms", "3 days, seconds", "13 days, seconds", "13 days, ms"}));
  // The third status has no text of its own and falls back to the code in lower case with spaces
  // and a capital first letter.
  EXPECT_EQ(column_texts(t, "Статус"), (QStringList{"Выдано курьером", "Списан с ПВЗ", "Goods return after received",
                                                    "Выдано клиенту", "Выдано клиенту"}));
  EXPECT_EQ(text_at(t, 0, "Дата выдачи"),
            QDateTime::fromSecsSinceEpoch(seconds_before(now, 1)).toString("dd.MM.yyyy HH:mm"));
  EXPECT_EQ(text_at(t, 0, "Ячейка"), "9");
}

TEST_F(ProductLoader, IssuedClientComesFromEitherTable) {
  FixtureDb f(live.live_path());
  const QDateTime now = f.now();
  // Adds the stock half of an issued product. The percent-encoded cell, the price as text and the
  // integer code check that the loader brings them to display form.
  auto goods = [&](const char* uid, const SqlValue& sid, const SqlValue& info) {
    f.insert("goods_in_pick_dudov", {{"item_uid", QString(uid)},
                                     {"buyer_sid", sid},
                                     {"info", info},
                                     {"cell", QString("%D0%9A-1")},
                                     {"price", QString("99.5")},
                                     {"shk", std::int64_t{20000000001}},
                                     {"vendor_code", QString("555")}});
  };
  goods("zero in issued", QString("7002"), product_json("title", "Шарф"));
  goods("both", QString("7003"), std::monostate{});
  // A client id of 0, even with spaces around it, counts as absent, so 7002 from the stock row is
  // used and its phone is found.
  f.insert("goods_not_in_pickpoint", {{"goods_uid", QString("zero in issued")},
                                      {"action_at", ms_before(now, 1)},
                                      {"status", QString("GOODS_RECIEVED")},
                                      {"buyer_sid", QString(" 0 ")}});
  // Both tables name a client here; the issue row's 7009 wins over 7003.
  f.insert("goods_not_in_pickpoint", {{"goods_uid", QString("both")},
                                      {"action_at", ms_before(now, 2)},
                                      {"status", QString("GOODS_RECIEVED")},
                                      {"buyer_sid", QString("7009")}});
  // No stock row has this uid. The issue is still listed, with empty description, cell and client.
  f.insert("goods_not_in_pickpoint",
           {{"goods_uid", QString("gone")}, {"action_at", ms_before(now, 3)}, {"status", QString("GOODS_RECIEVED")}});
  f.insert("buyers", {{"buyer_sid", QString("7002")}, {"mobile", QString("89001112233")}});

  const LoadedTable t = load(kIssued, f);
  EXPECT_EQ(t.headers, (std::vector<QString>{"Дата выдачи", "Описание", "Цена", "Ячейка", "ШК", "Статус", "ID Клиента",
                                             "Телефон", "_hidden_product"}));
  EXPECT_EQ(column_texts(t, "ID Клиента"), (QStringList{"7002", "7009", ""}));
  EXPECT_EQ(column_texts(t, "Телефон"), (QStringList{"89001112233", "Нет данных", "Нет данных"}));
  EXPECT_EQ(column_texts(t, "Описание"), (QStringList{"Шарф", "", ""}));
  EXPECT_EQ(column_texts(t, "Ячейка"), (QStringList{"К-1", "К-1", ""}));
  const ProductMeta meta = hidden_at<ProductMeta>(t, 0, "_hidden_product");
  // The text "99.5" is read as a number and rounded up to 100.
  EXPECT_EQ(meta.price, "100 ₽");
  EXPECT_EQ(meta.shk, "20000000001");
  EXPECT_EQ(meta.vendor_code, "555");
  EXPECT_EQ(meta.cell, "К-1");
  EXPECT_EQ(meta.status, "Выдано клиенту");
  EXPECT_EQ(meta.phone, "89001112233");
  EXPECT_FALSE(meta.payment.has_value());

  // Without a usable buyers table there is no phone column and the record's phone is empty.
  f.exec("DROP TABLE buyers");
  const LoadedTable without = load(kIssued, f);
  EXPECT_EQ(column_of(without, "Телефон"), -1);
  EXPECT_EQ(hidden_at<ProductMeta>(without, 0, "_hidden_product").phone, "");
}

// A description nested far too deep is broken JSON: it is shown as the stored text, as any other
// text that is no JSON object, and nothing copies or writes its tree.
TEST_F(ProductLoader, TooDeepDescriptionsAreShownAsStored) {
  FixtureDb f(live.live_path());
  const QDateTime now = f.now();
  const QString deep_name = with_deep_array(R"({"name": )", "}");
  // The name after the deep part is well formed, but must not be picked out: the text is shown
  // whole, not as "x".
  const QString deep_then_key = with_deep_array(R"({"id": {"name": )", R"(}, "name": "x"})");
  f.insert("goods_on_way", on_way("w1", now.addDays(-1), {{"info", deep_name}}));
  f.insert("goods_on_way", on_way("w2", now.addDays(-1), {{"info", deep_then_key}}));
  f.insert("goods_in_pick_dudov", {{"item_uid", QString("g1")},
                                   {"cell", QString("9")},
                                   {"info", deep_then_key},
                                   {"buyer_sid", QString("6001")},
                                   {"status", QString("GOODS_RECIEVED")}});
  f.insert(
      "goods_not_in_pickpoint",
      {{"goods_uid", QString("g1")}, {"action_at", seconds_before(now, 1)}, {"status", QString("GOODS_RECIEVED")}});

  const LoadedTable way = load(kOnWay, f);
  const auto sorted = [](QStringList list) {
    list.sort();
    return list;
  };
  // Both rows have the same update time, so the lists are sorted first and the test does not
  // depend on which comes first.
  const QStringList both = sorted({deep_name, deep_then_key});
  EXPECT_EQ(sorted(column_texts(way, "Описание")), both);
  EXPECT_EQ(sorted(names_of(way)), both);
  const LoadedTable issued = load(kIssued, f);
  EXPECT_EQ(column_texts(issued, "Описание"), (QStringList{deep_then_key}));
  EXPECT_EQ(names_of(issued), (QStringList{deep_then_key}));
}

TEST_F(ProductLoader, IssuedInSparseAndBrokenDatabases) {
  FixtureDb sparse(live.live_path(), SchemaVariant::Sparse);
  sparse.populate();
  // Here SQLite's own message becomes the details, under the LoadFailure kind.
  expect_status(load(kIssued, sparse), TableKind::LoadFailure, "Ошибка загрузки",
                "no such table: goods_not_in_pickpoint");

  FixtureDb broken(live.file("broken.sqlite"), SchemaVariant::Broken);
  broken.populate();
  broken.insert("goods_not_in_pickpoint", {{"status", QString("GOODS_RECIEVED")}});
  const LoadedTable t = load(kIssued, broken);
  // Columns the database cannot supply are left out of the headers; date, status and the hidden
  // record remain.
  EXPECT_EQ(t.headers, (std::vector<QString>{"Дата выдачи", "Статус", "_hidden_product"}));
  ASSERT_FALSE(t.rows.empty()) << "without a time column there is no time limit";
  // A record with no product name to show gets this substitute.
  EXPECT_EQ(hidden_at<ProductMeta>(t, 0, "_hidden_product").name, "Неизвестный товар");
}
