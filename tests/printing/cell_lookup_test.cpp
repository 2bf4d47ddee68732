// The full and the targeted cell lookups over fixture databases of RU Zadar.
#include "app/config/config.h"
#include "app/data/db/consistent_read.h"
#include "app/data/db/errors.h"
#include "app/features/printing/cell_lookup.h"
#include "tests/support/fixture_db.h"
#include "tests/support/live_db.h"
#include "tests/support/read_seams.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>

namespace velkano::printing {

// Writes goods rows into a database file and compares the code-to-cell index returned by the two
// lookup jobs with the one those rows should give. The jobs read through the fixture's uri what a
// case has just inserted through its db, and several cases run both over the same rows because
// they must agree on which row wins. Cases about interference hook a write into the end of a read
// with a seam object, which acts for as long as it is alive. The later cases need no database and
// check the index, its bulk builder and the key normalising against literals or a plain map. The
// printer is in the index's own namespace because GoogleTest finds it by argument-dependent
// lookup.
void PrintTo(const ScanIndex& index, std::ostream* out) {
  *out << "{";
  index.for_each([out](QStringView key, const QString& cell) {
    *out << " " << key.toString().toStdString() << ": " << cell.toStdString() << ";";
  });
  *out << " }";
}

namespace {

using test_support::FixtureDb;
using test_support::FixtureRow;
using test_support::LiveDbFolder;
using test_support::StatementLog;

// Fills in the columns that the code under test does not concern; a cell, status or accepted_at
// already in codes is overwritten. Rows left at the default time tie with each other, so a case
// about the newest row has to pass its own times.
FixtureRow goods(const QString& cell, FixtureRow codes, std::int64_t accepted = 1700000000,
                 const QString& status = QStringLiteral("GOODS_READY")) {
  codes[QStringLiteral("cell")] = cell;
  codes[QStringLiteral("status")] = status;
  codes[QStringLiteral("accepted_at")] = accepted;
  return codes;
}

FixtureRow code(const char* field, const QString& value) { return {{QString::fromLatin1(field), value}}; }

// Members are built in this order: the folder has to be there before db opens a file in it. Rows
// are written through live_path while the jobs read the configured path, so the cases depend on
// both naming the same file.
struct LookupFixture : ::testing::Test {
  LiveDbFolder live;
  FixtureDb db{live.live_path()};
  QString uri = config::get_db_uri(config::DB_PATH());
};

TEST_F(LookupFixture, EveryCodeColumnIndexesItsRowsCell) {
  db.insert("goods_in_pick_dudov", goods("1", code("scanned_code", "  SCAN-A ")));
  db.insert("goods_in_pick_dudov", goods("2", code("encoded_scanned_code", "Enc-B")));
  db.insert("goods_in_pick_dudov", goods("3", code("ean", "4600000000001")));
  db.insert("goods_in_pick_dudov", goods("4", code("ext_barcode", "EXT-D")));
  // Stored as an integer, not as text, yet both lookups must find it under its decimal digits.
  db.insert("goods_in_pick_dudov", goods("5", {{"shk", std::int64_t{1234567890}}}));
  db.insert("goods_in_pick_dudov", goods("6", code("item_uid", "UID-F")));
  const ScanIndex expected = {{"SCAN-A", "1"}, {"Enc-B", "2"},      {"4600000000001", "3"},
                              {"EXT-D", "4"},  {"1234567890", "5"}, {"UID-F", "6"}};
  const CellLookupResult full = load_cell_assignments_job(uri);
  EXPECT_TRUE(full.stable);
  EXPECT_EQ(full.index, expected);
  // The key with blanks is trimmed before it is asked for, so it is found as Enc-B. A key that no
  // row holds adds no entry and does not make the result unstable.
  const CellLookupResult targeted =
      load_pending_cells_job(uri, {"SCAN-A", " Enc-B ", "4600000000001", "EXT-D", "1234567890", "UID-F", "unknown"});
  EXPECT_TRUE(targeted.stable);
  // "  SCAN-A " is stored with blanks: the targeted lookup compares the stored text as it is.
  const ScanIndex without_padded = {
      {"Enc-B", "2"}, {"4600000000001", "3"}, {"EXT-D", "4"}, {"1234567890", "5"}, {"UID-F", "6"}};
  EXPECT_EQ(targeted.index, without_padded);
}

TEST_F(LookupFixture, WrittenOffRowsAndRowsWithoutACellAreLeftOut) {
  db.insert("goods_in_pick_dudov",
            goods("9", code("scanned_code", "GONE"), 1, QStringLiteral("GOODS_STATUS_WRITTEN_OFF_FROM_PICKPOINT")));
  // Built without goods(), which would set a cell.
  FixtureRow no_cell = code("scanned_code", "WAITING");
  no_cell["status"] = QStringLiteral("GOODS_READY");
  db.insert("goods_in_pick_dudov", no_cell);
  // No status is given and the row is still expected, so a missing status must not count as
  // written off. In SQL a bare inequality against null yields null, which would drop such a row.
  db.insert_raw("goods_in_pick_dudov", {{"cell", QStringLiteral("12")}, {"scanned_code", QStringLiteral("NOSTATUS")}});
  const ScanIndex expected = {{"NOSTATUS", "12"}};
  EXPECT_EQ(load_cell_assignments_job(uri).index, expected);
  EXPECT_EQ(load_pending_cells_job(uri, {"GONE", "WAITING", "NOSTATUS"}).index, expected);
}

TEST_F(LookupFixture, ACodeInSeveralRowsGivesTheNewestAcceptedRowsCell) {
  // Row order and acceptance order disagree both ways.
  db.insert("goods_in_pick_dudov", goods("OLD", code("scanned_code", "TWICE"), 1000));
  db.insert("goods_in_pick_dudov", goods("NEW", code("scanned_code", "TWICE"), 2000));
  // Taking the last row would give OLD2 for AGAIN and taking the first would give OLD for TWICE,
  // so only a comparison of the times passes both pairs.
  db.insert("goods_in_pick_dudov", goods("NEW2", code("scanned_code", "AGAIN"), 2000));
  db.insert("goods_in_pick_dudov", goods("OLD2", code("scanned_code", "AGAIN"), 1000));
  // Equal acceptance times: the later row.
  db.insert("goods_in_pick_dudov", goods("FIRST", code("scanned_code", "SAME"), 1500));
  db.insert("goods_in_pick_dudov", goods("LATER", code("scanned_code", "SAME"), 1500));
  const ScanIndex expected = {{"TWICE", "NEW"}, {"AGAIN", "NEW2"}, {"SAME", "LATER"}};
  EXPECT_EQ(load_cell_assignments_job(uri).index, expected);
  EXPECT_EQ(load_pending_cells_job(uri, {"TWICE", "AGAIN", "SAME"}).index, expected);
}

TEST_F(LookupFixture, TheNewestRowWinsAlsoWhenItIsFoundInALaterBatch) {
  // The older row holds a key of the first batch and the shared code; the newer one only the
  // shared code, asked in the second batch.
  FixtureRow older = goods("OLD", code("scanned_code", "K0"), 1000);
  older["item_uid"] = QStringLiteral("SHARED");
  db.insert("goods_in_pick_dudov", older);
  db.insert("goods_in_pick_dudov", goods("NEW", code("item_uid", "SHARED"), 2000));
  QStringList keys = {"K0"};
  // K0 and the fillers from 1 to kTargetedBatchKeys - 1 make exactly one full batch, which pushes
  // SHARED into the second.
  for (int i = 1; i < static_cast<int>(kTargetedBatchKeys); ++i) keys << QStringLiteral("filler-%1").arg(i);
  keys << "SHARED";
  const CellLookupResult result = load_pending_cells_job(uri, keys);
  // K0 brings the older row in with the first batch. Its time of 1000 must still be known when the
  // second batch brings 2000, or the two could not be compared across batches.
  EXPECT_EQ(result.index.value("SHARED"), "NEW");
  EXPECT_EQ(result.index.value("K0"), "OLD");
}

TEST_F(LookupFixture, TargetedLookupsAskInBatchesOf120KeysSixColumnsEach) {
  // Without a transaction around the loop each insert would be a commit of its own.
  db.begin();
  for (int i = 0; i < 250; ++i) {
    db.insert("goods_in_pick_dudov",
              goods(QStringLiteral("C%1").arg(i), code("scanned_code", QStringLiteral("CODE-%1").arg(i))));
  }
  db.commit();
  QStringList keys;
  // Three strings per code give 750, but the padded one trims to the same key and the empty one is
  // dropped. The 250 keys left split into 120, 120 and 10.
  for (int i = 0; i < 250; ++i) keys << QStringLiteral("CODE-%1").arg(i) << QStringLiteral(" CODE-%1 ").arg(i) << "";
  // Recording starts after the inserts, as they name the goods table too and could pass the filter
  // below.
  StatementLog::start();
  const CellLookupResult result = load_pending_cells_job(uri, keys);
  std::vector<int> parameters;
  for (const auto& statement : StatementLog::take()) {
    if (statement.sql.contains(QLatin1String(kGoodsTable))) parameters.push_back(statement.parameters);
  }
  // Each key is bound once per code column: 120 × 6 = 720 twice, then 10 × 6 = 60.
  EXPECT_EQ(parameters, (std::vector<int>{720, 720, 60}));
  EXPECT_EQ(result.index.size(), 250);
  EXPECT_EQ(result.index.value("CODE-249"), "C249");
}

TEST_F(LookupFixture, NoKeysNeedNoRead) {
  StatementLog::start();
  // Both keys trim to nothing, and an empty request counts as a complete answer, not as a failed
  // read.
  const CellLookupResult result = load_pending_cells_job(uri, {" ", ""});
  EXPECT_TRUE(result.stable);
  EXPECT_TRUE(result.index.isEmpty());
  EXPECT_TRUE(StatementLog::take().empty());
}

TEST_F(LookupFixture, AReadThatOverlapsACommitIsReadAgainAndOneThatKeepsOverlappingIsUnstable) {
  db.insert("goods_in_pick_dudov", goods("1", code("scanned_code", "A1")));
  // One commit during the first read: the read is tried again at once and gives the new state.
  int writes = 0;
  {
    const test_support::AfterReadSeam seam([&] {
      // Only the first read to end triggers the insert; the retry passes the same hook without a
      // write and can settle.
      if (writes++ == 0) db.insert("goods_in_pick_dudov", goods("2", code("scanned_code", "B2")));
    });
    const CellLookupResult full = load_cell_assignments_job(uri);
    EXPECT_TRUE(full.stable);
    EXPECT_EQ(full.index, (ScanIndex{{"A1", "1"}, {"B2", "2"}}));
    // The signature must belong to the state that was indexed, here the one after the commit; a
    // signature from before it would describe a file without B2.
    EXPECT_EQ(full.signature, db::database_signature(config::DB_PATH()));
  }

  // A commit during every read: no state was seen whole, and nothing of the reads is kept.
  {
    // The hook commits after every attempt, so the jobs return only because their attempts are
    // limited.
    const test_support::AfterReadSeam seam(
        [&] { db.insert("goods_in_pick_dudov", goods(QString::number(++writes), code("scanned_code", "X"))); });
    const CellLookupResult shaken = load_cell_assignments_job(uri);
    const CellLookupResult targeted = load_pending_cells_job(uri, {"A1"});
    EXPECT_FALSE(shaken.stable);
    EXPECT_TRUE(shaken.index.isEmpty());
    EXPECT_FALSE(targeted.stable);
    // A1 is in the table, so an empty index here means that rows already read were thrown away,
    // not that nothing matched.
    EXPECT_TRUE(targeted.index.isEmpty());
  }

  // A journal left non-empty by the read's end: RU Zadar is inside a write.
  const test_support::AfterReadSeam seam([&] { test_support::write_journal_file(live.live_path(), 512); });
  // The rows do not change this time; the 512 bytes in the journal are enough to make the result
  // unstable.
  EXPECT_FALSE(load_pending_cells_job(uri, {"A1"}).stable);
}

TEST_F(LookupFixture, ReadsRefuseWhileRuZadarWritesAndWhenTheTableLacksAColumn) {
  db.insert("goods_in_pick_dudov", goods("1", code("scanned_code", "A1")));
  {
    // A write already held makes the jobs throw, unlike an overlap noticed after the read, which
    // comes back as an unstable result.
    test_support::HeldWrite write(live.live_path());
    EXPECT_THROW(load_cell_assignments_job(uri), db::DatabaseOperationalError);
    EXPECT_THROW(load_pending_cells_job(uri, {"A1"}), db::DatabaseOperationalError);
  }
  db.close();
  FixtureDb legacy(live.live_path(), test_support::SchemaVariant::Legacy);
  EXPECT_THROW(load_cell_assignments_job(uri), db::DatabaseOperationalError);
}

TEST_F(LookupFixture, OverLongValuesAreNotTaken) {
  db.insert("goods_in_pick_dudov", goods(QString(65, QLatin1Char('7')), code("scanned_code", "LONGCELL")));
  // The limit is inclusive: 64 characters are kept, 65 are not.
  db.insert("goods_in_pick_dudov", goods(QString(64, QLatin1Char('8')), code("scanned_code", "FULLCELL")));
  db.insert("goods_in_pick_dudov", goods("5", code("scanned_code", QString(300, QLatin1Char('c')))));
  const ScanIndex index = load_cell_assignments_job(uri).index;
  // Uses find, as value gives an empty string for a missing key and would not tell it from an
  // empty cell.
  EXPECT_EQ(index.find("LONGCELL"), nullptr);
  EXPECT_EQ(index.value("FULLCELL"), QString(64, QLatin1Char('8')));
  EXPECT_EQ(index.size(), 1);
}

// The index against a plain map of what it must hold.
void expect_holds(const ScanIndex& index, const std::map<QString, QString>& model) {
  // The size catches surplus keys and the loop missing or wrong ones, so together they prove
  // equality whatever order the index keeps.
  EXPECT_EQ(index.size(), static_cast<qsizetype>(model.size()));
  for (const auto& [key, cell] : model) {
    const QString* found = index.find(key);
    // Leaves this helper before a null pointer is dereferenced; the calling test carries on.
    ASSERT_NE(found, nullptr) << key.toStdString();
    EXPECT_EQ(*found, cell) << key.toStdString();
  }
}

TEST(ScanIndexes, FilledInBulkKeepTheFirstCellOfEachKey) {
  // Enough keys to spread over many slot groups, every third one a copy of an earlier key.
  ScanIndex::Builder builder(0, 0);
  std::map<QString, QString> model;
  std::vector<std::uint32_t> cells;
  // add_cell returns a number that stands for the text, so 300000 additions can share 600 cells.
  for (int c = 0; c < 600; ++c) cells.push_back(builder.add_cell(QStringLiteral("C%1").arg(c)));
  for (int i = 0; i < 300000; ++i) {
    // For i = 5 the key is key-1, held since i = 1 with C1, so the C5 offered now must be ignored.
    // For i = 8 it is key-2, which is new because i = 2 itself gave key-0, so C8 is kept.
    const QString key = QStringLiteral("key-%1").arg(i % 3 == 2 ? i / 3 : i);
    const int cell = i % 600;
    builder.add_if_absent(key, cells[static_cast<std::size_t>(cell)]);
    model.try_emplace(key, QStringLiteral("C%1").arg(cell));
  }
  // A null key must be skipped; if it were stored, the size would exceed the model's by one.
  builder.add_if_absent(QStringView(), cells[0]);
  const ScanIndex index = builder.finish();
  expect_holds(index, model);
  EXPECT_EQ(index.find("absent"), nullptr);
  EXPECT_EQ(index.value(QString()), QString());
}

TEST(ScanIndexes, ChangedKeysCopiesAndMerges) {
  ScanIndex::Builder builder(2, 8);
  const std::uint32_t shared = builder.add_cell("A-1");
  builder.add_if_absent(u"one", shared);
  builder.add_if_absent(u"two", shared);
  ScanIndex index = builder.finish();
  const ScanIndex copy = index;

  // A key whose cell changes leaves the other keys of that cell as they were.
  index.insert("one", "B-2");
  // The empty key is ignored, so the check below finds two entries and not three.
  index.insert("", "C-3");
  expect_holds(index, {{"one", "B-2"}, {"two", "A-1"}});
  // A copy is not changed by changes to the index it was taken from.
  expect_holds(copy, {{"one", "A-1"}, {"two", "A-1"}});

  // Merged entries take the place of those held; merging into an empty index gives the other's.
  index.merge(ScanIndex{{"two", "D-4"}, {"three", "E-5"}});
  expect_holds(index, {{"one", "B-2"}, {"two", "D-4"}, {"three", "E-5"}});
  ScanIndex empty;
  empty.merge(copy);
  EXPECT_EQ(empty, copy);
  // Follows the merge of copy into an empty index: even if the two share storage at that point,
  // this change must not reach copy.
  empty.insert("one", "F-6");
  expect_holds(copy, {{"one", "A-1"}, {"two", "A-1"}});

  // One at a time, past many growths of the table.
  ScanIndex grown;
  std::map<QString, QString> model;
  for (int i = 0; i < 5000; ++i) {
    // The keys k0 to k999 come twice, and insert replaces where the builder keeps the first: k5
    // gets 5 and ends as 4005.
    const QString key = QStringLiteral("k%1").arg(i % 4000);
    grown.insert(key, QString::number(i));
    model[key] = QString::number(i);
  }
  expect_holds(grown, model);
  grown.clear();
  EXPECT_TRUE(grown.isEmpty());
  // k1 was held until the clear, so this shows that lookups no longer reach old entries, beyond
  // the count being zero.
  EXPECT_EQ(grown.find("k1"), nullptr);
}

TEST(LookupKeys, AreTrimmedAndUniqueWithTheirLettersAsTheyStand) {
  // The first and third strings are equal once trimmed, so one stays, at the place of the first.
  // The lower-case spelling is a key of its own, and the order of first appearance is kept.
  EXPECT_EQ(normalize_lookup_keys({" AEmWAtIV ", "aemwativ", "AEmWAtIV", "", "  ", "1234567890", "ÄB"}),
            (QStringList{"AEmWAtIV", "aemwativ", "1234567890", "ÄB"}));
}

}  // namespace
}  // namespace velkano::printing
