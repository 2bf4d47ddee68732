// The fixture builder is the test data of every database test: these cases make sure it writes
// what it promises.
#include "app/data/db/readonly_db.h"
#include "app/data/db/schema.h"
#include "tests/support/fixture_db.h"
#include "tests/support/live_db.h"

#include <gtest/gtest.h>

using namespace velkano;
using namespace velkano::test_support;

TEST(FixtureDb, WritesWbStickerCodes) {
  // This number would fit in four bytes, yet its code has eight characters like the next one,
  // whose number, 2^40 - 1, is the largest that five bytes hold.
  EXPECT_EQ(sticker_text(1234567890ULL), "AEmWAtIV");
  EXPECT_EQ(sticker_text(1099511627775ULL), "//////84");
}

TEST(FixtureDb, VariantsCarryTheirColumnNames) {
  LiveDbFolder live;
  struct Case {
    SchemaVariant variant;
    const char* table;
    std::set<QString> present;
    std::set<QString> absent;
  };
  // The absent names matter as much as the present ones: a Legacy file that also had "shk_code"
  // would no longer stand for the older column names.
  const std::vector<Case> cases = {
      {SchemaVariant::Current,
       "goods_in_pick_dudov",
       {"place", "cell", "shk_code", "buyer_sid", "status"},
       {"state", "user_sid"}},
      {SchemaVariant::Legacy,
       "goods_in_pick_dudov",
       {"cell", "barcode", "user_id", "user_sid", "state", "model_code"},
       {"place", "shk_code"}},
      {SchemaVariant::Legacy, "goods_on_way", {"barcode", "user_id", "payment_type", "sku"}, {"shk_code", "is_paid"}},
      {SchemaVariant::Legacy, "buyers", {"user_sid", "phone"}, {"mobile"}},
      {SchemaVariant::Broken, "goods_in_pick_dudov", {"item_uid", "price"}, {"place", "cell"}},
      {SchemaVariant::Sparse, "buyers", {}, {"id"}},
  };
  for (const Case& c : cases) {
    // Rows of one variant share a path, so the three Legacy rows build the same file anew each
    // time.
    const QString path = live.file(QString("variant-%1.sqlite").arg(static_cast<int>(c.variant)));
    FixtureDb fixture(path, c.variant);
    fixture.populate();
    // Closed first, so the schema below comes from the finished file through the program's own
    // read-only connection.
    fixture.close();
    const auto conn = db::open_readonly_db(path);
    const auto schema = db::get_database_schema(conn, path);
    for (const QString& col : c.present)
      EXPECT_TRUE(schema->has_column(c.table, col)) << c.table << "." << col.toStdString();
    for (const QString& col : c.absent)
      EXPECT_FALSE(schema->has_column(c.table, col)) << c.table << "." << col.toStdString();
  }
}

TEST(FixtureDb, PopulateIsReproduciblePerSeed) {
  LiveDbFolder live;
  // One fixed time for every dump: rows stamped from the clock could differ between two runs with
  // the same seed.
  const QDateTime now(QDate(2026, 3, 6), QTime(12, 0));
  auto dump = [&](const QString& name, std::uint32_t seed) {
    FixtureDb fixture(live.file(name), SchemaVariant::Current, JournalMode::Rollback, now);
    fixture.populate({}, seed);
    // Ordered by id, so the comparison is of the rows' contents and not of the order SQLite
    // happens to return.
    return fixture.connection().query("SELECT * FROM goods_in_pick_dudov ORDER BY id");
  };
  const auto a = dump("a.sqlite", 7);
  EXPECT_EQ(a, dump("b.sqlite", 7));
  // Without this check, a populate that ignored its seed would pass the one above.
  EXPECT_NE(a, dump("c.sqlite", 8));
}
