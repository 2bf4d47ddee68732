// A payload built in a worker process of the program equals the one built here, for every
// section over every schema variant RU Zadar has had, and every payload survives its encoding.
#include "app/config/config.h"
#include "app/data/table/payload_codec.h"
#include "app/services/background/process_pool.h"
#include "app/services/background/table_work.h"
#include "app/services/background/work_registry.h"
#include "tests/support/fixture_db.h"
#include "tests/support/live_db.h"
#include "tests/support/pool_test_support.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#ifndef VELKANO_EXECUTABLE
#define VELKANO_EXECUTABLE ""
#endif

namespace velkano::background {
namespace {

using data::table::decode_table_payload;
using data::table::encode_table_payload;
using test_support::FixtureDb;
using test_support::SchemaVariant;

// The name serves twice: it becomes the stem of the database file and the start of the failure
// label, so names have to differ from one another.
struct Variant {
  SchemaVariant variant;
  const char* name;
};
const Variant kVariants[] = {{SchemaVariant::Current, "current"},
                             {SchemaVariant::Legacy, "legacy"},
                             {SchemaVariant::Sparse, "sparse"},
                             {SchemaVariant::Broken, "broken"}};

// One table request without its database and time, which the test adds for each variant.
struct Request {
  const char* section;
  int sort_column;
  bool descending;
};
// Each row runs against each variant, so five requests over four variants give 20 comparisons. A
// request added here must yield at least one row in every variant, because the test rejects an
// empty payload.
const Request kRequests[] = {{data::ACTION_WAREHOUSE_BUYERS, -1, false},
                             {data::ACTION_WAREHOUSE_BUYERS, 4, true},
                             {data::GOODS_ON_WAY, 2, false},
                             {data::GOODS_NOT_IN_PICKPOINT, -1, false},
                             {data::GOODS_NOT_IN_PICKPOINT, 0, true}};

// Names the first place where two payloads differ, so a failure says which field broke.
std::string first_difference(const TablePayload& a, const TablePayload& b) {
  // Headers are compared before the cells because a cell difference is reported by its header
  // text.
  if (a.headers != b.headers) return "headers";
  if (a.transient != b.transient) return "transient";
  // The loop below indexes b by the row numbers of a, so unequal row counts have to end the
  // comparison here.
  if (a.rows.size() != b.rows.size()) return "row count";
  for (std::size_t r = 0; r < a.rows.size(); ++r) {
    // The same guard for cells: past this line column c exists in both rows.
    if (a.rows[r].size() != b.rows[r].size()) return "cell count of row " + std::to_string(r);
    for (std::size_t c = 0; c < a.rows[r].size(); ++c) {
      if (!(a.rows[r][c] == b.rows[r][c])) {
        // at() throws for a row that is wider than its headers instead of reading past the end of
        // them.
        return "row " + std::to_string(r) + " column " + a.headers.at(c).toStdString();
      }
    }
  }
  if (a.search_blobs != b.search_blobs) return "search blobs";
  // An empty result covers only the fields compared above. The table kind, for one, is not among
  // them, so a test that needs full equality also uses operator==.
  return "";
}

// Every test gets its own folder object for database files, and the time zone is pinned before its
// body runs, so dates are not formatted by whatever zone the machine has.
class PayloadRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override { test_support::pin_time_zone(); }
  test_support::LiveDbFolder live;
};

// Computes each payload three ways: directly, through encode and decode in this process, and
// through a worker. The middle step tells a codec error from one that only arises in the worker.
TEST_F(PayloadRoundTrip, WorkerPayloadEqualsTheInProcessOneForEverySectionAndVariant) {
  ProcessPoolOptions options;
  options.program = QString::fromUtf8(VELKANO_EXECUTABLE);
  options.size = 2;
  ProcessWorkerPool pool(options);
  for (const Variant& v : kVariants) {
    // Each variant has a file of its own, such as legacy.sqlite, so no request can read the tables
    // left by the variant before it.
    const QString path = live.file(QStringLiteral("%1.sqlite").arg(QLatin1String(v.name)));
    FixtureDb fixture(path, v.variant);
    fixture.populate();
    // The fixture's time travels inside the request. Both processes then compute for the same
    // moment, and results that depend on the time cannot drift apart between the two runs.
    const QDateTime now = fixture.now();
    // The fixture is closed before anything reads the file through its URI, here or in the worker.
    fixture.close();
    const QString uri = config::get_db_uri(path);
    for (const Request& r : kRequests) {
      const std::string label = std::string(v.name) + " " + r.section + " sort " + std::to_string(r.sort_column);
      const TableRequest request{QString::fromUtf8(r.section), uri, r.sort_column, r.descending, now};
      const TablePayload here = compute_table_payload(request);
      // Two empty payloads would be equal without proving anything, so the data has to produce
      // rows.
      EXPECT_FALSE(here.rows.empty()) << label;

      EXPECT_EQ(first_difference(decode_table_payload(encode_table_payload(here)), here), "") << label;

      const WorkFuture future = pool.submit(table_payload_item(request));
      // The asserts stop the test before an unfinished or failed future is asked for its payload.
      ASSERT_TRUE(test_support::wait_for(future, 60000)) << label;
      ASSERT_FALSE(future.failed()) << label << ": " << future.error()->message.toStdString();
      const SharedTablePayload there = table_payload_of(future);
      ASSERT_TRUE(there) << label;
      // The first check names the differing field; the equality after it also covers what
      // first_difference leaves out.
      EXPECT_EQ(first_difference(*there, here), "") << label;
      EXPECT_TRUE(*there == here) << label;
    }
  }
}

// The path is never created on disk. The load error must arrive as an ordinary payload with one
// row, so the future succeeds and the table itself tells the user what went wrong.
TEST_F(PayloadRoundTrip, AMissingDatabaseComesBackAsAStatusRow) {
  ProcessPoolOptions options;
  options.program = QString::fromUtf8(VELKANO_EXECUTABLE);
  options.size = 1;
  ProcessWorkerPool pool(options);
  const TableRequest request{QString::fromUtf8(data::ACTION_WAREHOUSE_BUYERS),
                             config::get_db_uri(live.file(QStringLiteral("missing.sqlite")))};
  const WorkFuture future = pool.submit(table_payload_item(request));
  ASSERT_TRUE(test_support::wait_for(future, 60000));
  ASSERT_FALSE(future.failed());
  const SharedTablePayload payload = table_payload_of(future);
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->headers, (std::vector<QString>{"Статус", "Детали", "_hidden_advanced_search"}));
  // An assert, because the next line indexes the first row.
  ASSERT_EQ(payload->rows.size(), 1u);
  EXPECT_EQ(data::cell_text(payload->rows[0][0]), QStringLiteral("Ошибка загрузки"));
  EXPECT_EQ(payload->kind, data::TableKind::LoadFailure);
  // The in-process computation has to turn the same missing file into the same payload, details
  // text included.
  EXPECT_EQ(*payload, compute_table_payload(request));
}

TEST_F(PayloadRoundTrip, BadArgumentsFailTheItemNotThePool) {
  ProcessPoolOptions options;
  options.program = QString::fromUtf8(VELKANO_EXECUTABLE);
  options.size = 1;
  ProcessWorkerPool pool(options);
  // A sound item carries section, URI, sort column, direction and time; this one has the single
  // integer 42.
  const WorkFuture bad = pool.submit(WorkItem{QString::fromLatin1(COMPUTE_TABLE_PAYLOAD), QCborArray{42}});
  ASSERT_TRUE(test_support::wait_for(bad, 60000));
  ASSERT_TRUE(bad.failed());
  // Failed, not WorkerDied: the worker reported the error and stayed usable, which is why the pool
  // must not count as broken.
  EXPECT_EQ(bad.error()->kind, WorkErrorKind::Failed);
  EXPECT_FALSE(pool.broken());
}

// The sort column and the time of a request are taken only from CBOR integers in their ranges:
// a double, a text or a column past an int is a broken request, never a column it happens to
// convert to (2^32 + 2 as an int is column 2).
TEST_F(PayloadRoundTrip, ASortColumnOrTimeThatIsNoIntegerInItsRangeFailsTheItem) {
  const QString path = live.file(QStringLiteral("point.sqlite"));
  FixtureDb fixture(path, SchemaVariant::Current);
  fixture.populate();
  const QDateTime now = fixture.now();
  fixture.close();
  const QString uri = config::get_db_uri(path);
  const QString name = QString::fromLatin1(COMPUTE_TABLE_PAYLOAD);
  const QString section = QString::fromLatin1(data::ACTION_WAREHOUSE_BUYERS);
  // The time crosses as milliseconds since the epoch, an integer, so the request rebuilt from it
  // can equal the original.
  const qint64 now_ms = now.toMSecsSinceEpoch();

  // The sound call comes first as a control. Without it the broken lists below could fail for a
  // reason they all share, such as an unreadable database.
  const WorkOutcome sound = run_work_item_here(name, QCborArray{section, uri, 2, true, now_ms});
  ASSERT_FALSE(sound.error) << sound.error->message.toStdString();
  // The pointer form of any_cast yields the stored shared pointer, hence the two dereferences to
  // reach the payload.
  EXPECT_EQ(**std::any_cast<SharedTablePayload>(&sound.value),
            compute_table_payload(TableRequest{section, uri, 2, true, now}));

  // Each list differs from the sound call in exactly one argument. Even 2.0 has to fail, because
  // CBOR keeps a double apart from an integer although the value is whole; 2^32 + 2 is 4294967298,
  // which a plain cast to a 32-bit int would turn into column 2.
  const std::vector<QCborArray> broken = {
      {section, uri, 2.0, true, now_ms},
      {section, uri, 1e300, true, now_ms},
      {section, uri, (qint64{1} << 32) + 2, true, now_ms},
      {section, uri, QStringLiteral("2"), true, now_ms},
      {section, uri, QCborValue(), true, now_ms},
      {section, uri, 2, true, static_cast<double>(now_ms)},
      {section, uri, 2, true, 1e300},
      {section, uri, 2, true, std::numeric_limits<qint64>::max()},
  };
  for (const QCborArray& args : broken) {
    // Puts the argument list into each failure message, since all cases share the same lines.
    SCOPED_TRACE(QCborValue(args).toDiagnosticNotation().toStdString());
    const WorkOutcome outcome = run_work_item_here(name, args);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, WorkErrorKind::Failed);
  }
}

}  // namespace
}  // namespace velkano::background
