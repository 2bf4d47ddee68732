/*
 * Runs the database helpers against real SQLite files that each test builds for itself: quoting of
 * table names, the cached schema, and the search for goods ids already known to other tables. Data
 * flows one way: a fixture writes the file, a read-only connection opens it, the schema is read
 * through that connection, and the schema then decides which tables and columns the id search
 * queries. The schema cache and the statement log are reached through free or static calls rather
 * than per-test objects, so expected counts depend on what ran before them.
 */
#include "app/data/db/processed_uids.h"
#include "app/data/db/readonly_db.h"
#include "app/data/db/readonly_uri.h"
#include "app/data/db/schema.h"
#include "tests/support/fixture_db.h"
#include "tests/support/live_db.h"

#include <gtest/gtest.h>

using namespace velkano;
using namespace velkano::test_support;

TEST(QuoteIdentifier, DoublesInnerQuotes) {
  const std::vector<std::pair<QString, QString>> cases = {{"buyers", "\"buyers\""},
                                                          {"sticker pool", "\"sticker pool\""},
                                                          {"a\"b", "\"a\"\"b\""},
                                                          {"", "\"\""},
                                                          {"\"", "\"\"\"\""}};
  for (const auto& [name, quoted] : cases) EXPECT_EQ(db::quote_identifier(name), quoted) << name.toStdString();
}

TEST(Schema, ListsEveryTableWithOddNamesAndIsReplacedAfterAChange) {
  LiveDbFolder live;
  FixtureDb fixture(live.live_path());
  // SQL doubles a quote inside a quoted name, so the table created here is called goods "archive",
  // the spelling the lookup below uses.
  fixture.exec("CREATE TABLE \"goods \"\"archive\"\"\" (item_uid TEXT, \"odd col\" TEXT)");
  const QString copy = live.file("copy.sqlite");
  FixtureDb(copy, SchemaVariant::Legacy).close();

  const auto conn = db::open_readonly_db(live.live_path());
  const auto first = db::get_database_schema(conn, live.live_path());
  EXPECT_EQ(first->columns("goods \"archive\""), (std::set<QString>{"item_uid", "odd col"}));
  EXPECT_TRUE(first->has_column("sticker pool", "goods_uid"));
  EXPECT_FALSE(first->has_table("sqlite_sequence"));
  EXPECT_TRUE(first->columns("no_such_table").empty());
  // The order of the candidates decides: "missing" is no column, so "cell" wins before "place" is
  // considered.
  EXPECT_EQ(first->first_column("goods_in_pick_dudov", {"missing", "cell", "place"}), "cell");
  // Compares addresses, not contents: a second read that built an equal schema would still fail
  // here.
  EXPECT_EQ(db::get_database_schema(conn, live.live_path()).get(), first.get()) << "cached";

  const auto copy_conn = db::open_readonly_db(copy);
  EXPECT_TRUE(db::get_database_schema(copy_conn, copy)->has_column("goods_in_pick_dudov", "user_sid"));
  // The exact count covers the whole cache, so no other database may have an entry at this point.
  EXPECT_EQ(db::schema_cache_keys().size(), 2u) << "the live file and a copy live side by side";

  fixture.add_column("buyers", "extra");  // RU Zadar updated its schema
  const auto conn2 = db::open_readonly_db(live.live_path());
  const auto second = db::get_database_schema(conn2, live.live_path());
  EXPECT_TRUE(second->has_column("buyers", "extra"));
  EXPECT_FALSE(first->has_column("buyers", "extra")) << "a schema already handed out never changes";
  const auto keys = db::schema_cache_keys();
  ASSERT_EQ(keys.size(), 2u) << "the old version of the address is gone";
  // Cache keys begin with the read-only URI, not the plain path, so the path has to be converted
  // before comparing.
  const QString live_key = db::force_readonly_uri(live.live_path());
  const auto live_entries = std::count_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first == live_key; });
  EXPECT_EQ(live_entries, 1);
}

namespace {

std::vector<db::SqlValue> texts(std::initializer_list<const char*> values) {
  std::vector<db::SqlValue> out;
  for (const char* v : values) out.emplace_back(QString::fromUtf8(v));
  return out;
}

// Keeps only the id searches, recognised by their IN list; reading the schema may log statements
// too, and those must not enter the counts.
std::vector<LoggedStatement> lookups(const std::vector<LoggedStatement>& all) {
  std::vector<LoggedStatement> out;
  for (const auto& s : all) {
    if (s.sql.contains(QLatin1String(" IN ("))) out.push_back(s);
  }
  return out;
}

}  // namespace

TEST(ProcessedUids, FindsGoodsKnownToOtherTablesInBatches) {
  LiveDbFolder live;
  FixtureDb fixture(live.live_path());
  fixture.insert("goods_in_pick_dudov", {{"item_uid", QString("u-point")}});
  fixture.insert("goods_for_actualization",
                 {{"item_uid", QString("u-act-item")}, {"goods_uid", QString("u-act-goods")}});
  fixture.insert("sticker pool", {{"goods_uid", QString("u-sticker")}});
  // Stored as an integer, yet expected back as the text "777", since the result is a set of
  // strings.
  fixture.insert("surpluses", {{"goods_uid", std::int64_t{777}}});
  fixture.insert("goods_on_way", {{"item_uid", QString("u-way")}});
  fixture.close();
  StatementLog::start();
  const auto conn = db::open_readonly_db(live.live_path());
  const auto schema = db::get_database_schema(conn, live.live_path());
  const std::set<QString> excluded{"goods_on_way"};
  // Table-column pairs with a goods id outside goods_on_way.
  int pairs = 0;
  for (const auto& [table, columns] : schema->tables) {
    if (!excluded.count(table)) pairs += int(columns.count("item_uid")) + int(columns.count("goods_uid"));
  }
  // Pins the number of searched pairs, because the expected statement counts below are multiples
  // of it.
  ASSERT_EQ(pairs, 8);

  struct Case {
    const char* name;
    std::vector<db::SqlValue> candidates;
    QSet<QString> found;
    // One entry per batch, giving its bound values: {400, 1} over 8 pairs means 16 statements, 8
    // with 400 parameters and 8 with one.
    std::vector<int> parameters_per_pair;
  };
  std::vector<db::SqlValue> mixed = texts({"u-point", "u-act-item", "u-act-goods", "u-sticker", "u-way", "nothing"});
  mixed.emplace_back(std::int64_t{777});
  // Repeats the first candidate: eight values go in, seven distinct ones are bound.
  mixed.emplace_back(QString("u-point"));
  std::vector<db::SqlValue> placeholders = texts({"", " None ", "NULL", "u-point", "u-point"});
  placeholders.emplace_back(std::monostate{});
  std::vector<db::SqlValue> many;
  for (int i = 0; i < 400; ++i) many.emplace_back(QString("x-%1").arg(i));
  // The only match comes last, as candidate 401, so it is found only if the remainder after the
  // first 400 is searched as well.
  many.emplace_back(QString("u-sticker"));
  const std::vector<Case> cases = {
      {"mixed kinds, repeats removed", mixed, {"u-point", "u-act-item", "u-act-goods", "u-sticker", "777"}, {7}},
      {"placeholders dropped", placeholders, {"u-point"}, {1}},
      {"nothing usable: no statement", texts({"", "None"}), {}, {}},
      {"401 candidates: 400 and 1", many, {"u-sticker"}, {400, 1}},
  };
  for (const Case& c : cases) {
    // Each case must count its own statements only.
    StatementLog::clear();
    EXPECT_EQ(db::fetch_processed_uids(conn, *schema, excluded, c.candidates), c.found) << c.name;
    const auto statements = lookups(StatementLog::take());
    EXPECT_EQ(statements.size(), c.parameters_per_pair.size() * pairs) << c.name;
    std::map<int, int> by_count;
    for (const auto& s : statements) {
      ++by_count[s.parameters];
      EXPECT_FALSE(s.sql.contains(QLatin1String("goods_on_way"))) << "excluded table searched";
    }
    for (int n : c.parameters_per_pair) EXPECT_EQ(by_count[n], pairs) << c.name << " statements of " << n;
  }
  // Without the exclusion goods_on_way's own rows count.
  EXPECT_TRUE(db::fetch_processed_uids(conn, *schema, {}, texts({"u-way"})).contains("u-way"));
}

TEST(ProcessedUids, SkipsABatchThatFails) {
  LiveDbFolder live;
  FixtureDb fixture(live.live_path());
  fixture.insert("goods_in_pick_dudov", {{"item_uid", QString("u-point")}});
  fixture.close();
  const auto conn = db::open_readonly_db(live.live_path());
  // A copy by value, so the made-up table added next does not reach the shared cached schema.
  db::DatabaseSchema stale = *db::get_database_schema(conn, live.live_path());
  stale.tables["aaa_dropped_meanwhile"] = {"item_uid"};  // listed first, fails first
  // The query on the table that does not exist must neither throw nor end the search: u-point is
  // still found through goods_in_pick_dudov.
  EXPECT_EQ(db::fetch_processed_uids(conn, stale, {}, texts({"u-point"})), QSet<QString>{"u-point"});
}
