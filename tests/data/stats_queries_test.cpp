#include "app/config/config.h"
#include "app/data/db/errors.h"
#include "app/data/stats/stats_queries.h"
#include "app/services/background/stats_work.h"
#include "app/services/background/work_registry.h"
#include "tests/support/fixture_db.h"
#include "tests/support/live_db.h"

#include <QCborArray>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace velkano;
using namespace velkano::test_support;
using data::stats::DeliveryDayRow;
using data::stats::PvzStatsResult;

namespace {

// Every figure is checked at noon of this local day (Moscow time, pinned).
QDateTime noon() { return QDateTime(QDate(2026, 3, 15), QTime(12, 0), Qt::LocalTime); }
std::int64_t local_midnight() { return QDateTime(QDate(2026, 3, 15), QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch(); }
QString local_day(std::int64_t unix_seconds) {
  return QDateTime::fromSecsSinceEpoch(unix_seconds).toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

const QString kPickpoint = QStringLiteral(R"({"id":100234,"external_id":"50123","name":"Москва, ул. Ленина, д. 5"})");

// One small pickup point, written into every schema variant through the builder's field names
// (a variant drops what it has no column for):
//   goods in the point u1..u5 and one without a uid; issued u1 (today, 1 s after midnight, in
//   seconds), u2 (today, in milliseconds), u3 (1 s before midnight), u5 (today, written off), a
//   uid whose goods row no longer exists, and a NULL uid; returns u4 (not written off), u1
//   (written off) and a vanished uid; goods on the way w1..w6.
void write_point(FixtureDb& f) {
  const std::int64_t midnight = local_midnight();
  const auto goods = [&](SqlValue uid, SqlValue price, const char* sid) {
    f.insert("goods_in_pick_dudov", {{"item_uid", uid},
                                     {"price", price},
                                     {"buyer_sid", QString::fromLatin1(sid)},
                                     {"status", QStringLiteral("GOODS_READY")}});
  };
  goods(QStringLiteral("u1"), std::int64_t{100}, "s1");
  goods(QStringLiteral("u2"), QStringLiteral("250.5"), "s2");
  goods(QStringLiteral("u3"), std::int64_t{50}, "s1");
  goods(QStringLiteral("u4"), 999.5, "s3");
  goods(QStringLiteral("u5"), 2.5, "s4");
  goods(std::monostate{}, std::int64_t{7}, "s5");

  const auto issued = [&](SqlValue uid, std::int64_t at, const char* status = "GOODS_RECEIVED") {
    f.insert("goods_not_in_pickpoint",
             {{"goods_uid", uid}, {"action_at", at}, {"status", QString::fromLatin1(status)}});
  };
  issued(QStringLiteral("u1"), midnight + 1);
  issued(QStringLiteral("u2"), (midnight + 1) * 1000);
  issued(QStringLiteral("u3"), midnight - 1);
  issued(QStringLiteral("u5"), midnight + 3600, "GOODS_STATUS_WRITTEN_OFF_FROM_PICKPOINT");
  issued(QStringLiteral("gone"), midnight + 7200);
  issued(std::monostate{}, midnight + 7200);

  f.insert("returns", {{"goods_uid", QStringLiteral("u4")}, {"is_written_off", std::int64_t{0}}});
  f.insert("returns", {{"goods_uid", QStringLiteral("u1")}, {"is_written_off", std::int64_t{1}}});
  f.insert("returns", {{"goods_uid", QStringLiteral("gone")}, {"is_written_off", std::int64_t{0}}});

  const QDateTime now = noon();
  const auto on_way = [&](SqlValue uid, SqlValue price, SqlValue status, double age_days) {
    f.insert("goods_on_way", {{"item_uid", uid},
                              {"price", price},
                              {"status", status},
                              {"status_updated", iso_local(now.addSecs(static_cast<qint64>(-age_days * 86400)))}});
  };
  on_way(QStringLiteral("w1"), std::int64_t{300}, QStringLiteral("GOODS_ON_WAY"), 1);
  on_way(QStringLiteral("w2"), QStringLiteral("не число"), std::monostate{}, 2);        // counted, price skipped
  on_way(QStringLiteral("w3"), std::int64_t{40}, QStringLiteral("GOODS_DECLINED"), 1);  // declined
  on_way(QStringLiteral("w4"), std::int64_t{60}, QStringLiteral("GOODS_ON_WAY"), 20);   // too old
  on_way(QStringLiteral("u4"), std::int64_t{70}, QStringLiteral("GOODS_ON_WAY"), 1);    // already in the point
  on_way(std::monostate{}, std::int64_t{5}, QStringLiteral("GOODS_ON_WAY"), 1);         // no uid: stays
  if (f.variant() == SchemaVariant::Broken) {
    f.set_pickpoint(QStringLiteral("[1, 2]"));  // stored as a list: no pickup point
  } else {
    f.set_pickpoint(kPickpoint, f.variant() == SchemaVariant::Legacy);
  }
}

struct PvzCase {
  const char* name;
  SchemaVariant variant;
  bool pickpoint;
  std::int64_t in_point;
  double in_point_sum;
  std::int64_t on_way;
  double on_way_sum;
  std::int64_t returns;
  double return_sum;
  std::int64_t issued;
  double issued_sum;
  std::int64_t clients;
};

void PrintTo(const PvzCase& c, std::ostream* os) { *os << c.name; }

class PvzStatsQuery : public ::testing::TestWithParam<PvzCase> {};

TEST_P(PvzStatsQuery, ComputesEveryFigureOfTheVariant) {
  pin_time_zone();
  const PvzCase& c = GetParam();
  LiveDbFolder live;
  {
    FixtureDb f(live.file("point.sqlite"), c.variant);
    write_point(f);
  }
  const PvzStatsResult r =
      data::stats::query_pvz_stats(config::get_db_uri(live.file("point.sqlite")), noon().toSecsSinceEpoch());
  EXPECT_EQ(r.pickpoint.has_value(), c.pickpoint);
  if (c.pickpoint) {
    EXPECT_EQ(r.pickpoint->external_id, "50123");
    EXPECT_EQ(r.pickpoint->address, QStringLiteral("Москва, ул. Ленина, д. 5"));
  }
  EXPECT_EQ(r.in_point_count, c.in_point);
  EXPECT_DOUBLE_EQ(r.in_point_sum, c.in_point_sum);
  EXPECT_EQ(r.on_way_count, c.on_way);
  EXPECT_DOUBLE_EQ(r.on_way_sum, c.on_way_sum);
  EXPECT_EQ(r.return_count, c.returns);
  EXPECT_DOUBLE_EQ(r.return_sum, c.return_sum);
  EXPECT_EQ(r.issued_today_count, c.issued);
  EXPECT_DOUBLE_EQ(r.issued_today_sum, c.issued_sum);
  EXPECT_EQ(r.clients_today, c.clients);
}

// Current: in the point u4 and the uid-less row (the NULL issued uid empties nothing); today u1
// (seconds) and u2 (milliseconds), not u3 (a second before midnight), not the written-off u5,
// not the vanished goods; on return u4 only; on the way w1, w2 and the uid-less row.
// Legacy: no buyer_sid (clients 0), its return table has no written-off flag (u4 and u1).
// Sparse: no issued table, so all six goods are in the point; goods on the way without status
// or date columns all count but u4. Broken: issued goods without goods_uid, no returns, the
// pickup point stored as a list. Tableless: nothing at all.
INSTANTIATE_TEST_SUITE_P(
    Variants, PvzStatsQuery,
    ::testing::Values(PvzCase{"current", SchemaVariant::Current, true, 2, 1006.5, 3, 305, 1, 999.5, 2, 350.5, 2},
                      PvzCase{"legacy", SchemaVariant::Legacy, true, 2, 1006.5, 3, 305, 2, 1099.5, 2, 350.5, 0},
                      PvzCase{"sparse", SchemaVariant::Sparse, false, 6, 0, 5, 0, 0, 0, 0, 0, 0},
                      PvzCase{"broken", SchemaVariant::Broken, false, 6, 1409.5, 3, 0, 0, 0, 0, 0, 0},
                      PvzCase{"tableless", SchemaVariant::Tableless, false, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A database of the current schema holding only what `write` puts in it.
QString written_db(const LiveDbFolder& live, const std::function<void(FixtureDb&)>& write) {
  FixtureDb f(live.file(QStringLiteral("point.sqlite")), SchemaVariant::Current);
  write(f);
  return config::get_db_uri(f.path());
}

// The goods on the way count from local midnight 14 days before now, 1 March at noon on 15
// March, not from the moment 14 days ago; the texts compare as RU Zadar writes them.
TEST(PvzStatsQueryOnWay, WindowStartsAtLocalMidnightFourteenDaysBack) {
  pin_time_zone();
  struct Case {
    QString status_updated;
    bool counted;
  };
  const std::vector<Case> cases{
      {QStringLiteral("2026-03-01T00:00:00"), true},       // exactly the cut-off
      {QStringLiteral("2026-03-01T00:00:00.000"), true},   // the cut-off with RU Zadar's milliseconds
      {QStringLiteral("2026-02-28T23:59:59.999"), false},  // one millisecond before it
      {iso_local(noon().addSecs(static_cast<qint64>(-14.4 * 86400))), true},  // 14.4 days old: 1 March, 02:24
  };
  for (const Case& c : cases) {
    LiveDbFolder live;
    const QString uri = written_db(live, [&](FixtureDb& f) {
      f.insert("goods_on_way", {{"item_uid", QStringLiteral("w1")},
                                {"price", std::int64_t{300}},
                                {"status", QStringLiteral("GOODS_ON_WAY")},
                                {"status_updated", c.status_updated}});
    });
    const PvzStatsResult r = data::stats::query_pvz_stats(uri, noon().toSecsSinceEpoch());
    EXPECT_EQ(r.on_way_count, c.counted ? 1 : 0) << c.status_updated.toStdString();
    EXPECT_DOUBLE_EQ(r.on_way_sum, c.counted ? 300 : 0) << c.status_updated.toStdString();
  }
}

// Unix times stored as REAL, in seconds and in milliseconds, with fractions: both statistics
// queries put each on its local day, also a fraction of a second either side of midnight.
TEST(StatsQueriesRealTimes, FractionalSecondsAndMillisecondsFallOnTheirLocalDay) {
  pin_time_zone();
  const auto midnight = static_cast<double>(local_midnight());
  struct Case {
    const char* name;
    double at;
    const char* day;
  };
  const std::vector<Case> cases{
      {"seconds, half a second after midnight", midnight + 0.5, "2026-03-15"},
      {"seconds, half a second before midnight", midnight - 0.5, "2026-03-14"},
      {"seconds, the day's last half second", midnight + 86400 - 0.5, "2026-03-15"},
      {"milliseconds, a quarter after midnight", midnight * 1000 + 0.25, "2026-03-15"},
      // SQLite's date reads Unix times to the nearest millisecond: 1.5 ms before midnight is
      // 23:59:59.999 (half a millisecond would already be midnight).
      {"milliseconds, one and a half before midnight", midnight * 1000 - 1.5, "2026-03-14"},
  };
  for (const Case& c : cases) {
    LiveDbFolder live;
    const QString uri = written_db(live, [&](FixtureDb& f) {
      f.insert("goods_in_pick_dudov",
               {{"item_uid", QStringLiteral("u1")}, {"price", std::int64_t{100}}, {"buyer_sid", QStringLiteral("s1")}});
      f.insert("goods_not_in_pickpoint", {{"goods_uid", QStringLiteral("u1")}, {"action_at", c.at}});
      f.insert("deliveries", {{"goods_uid", QStringLiteral("u1")}, {"delivered_at", c.at}});
      // The fixture must really hold REAL values (an integral one would be stored as INTEGER).
      const auto types = f.connection().query(
          QStringLiteral("SELECT typeof(action_unix_timestamp) FROM goods_not_in_pickpoint"
                         " UNION ALL SELECT typeof(delivery_unix_timestamp) FROM delivered_orders_goods"));
      ASSERT_EQ(types.size(), 2u);
      for (const auto& type : types) ASSERT_EQ(db::value_text(type[0]), QStringLiteral("real")) << c.name;
    });
    const bool today = QString::fromLatin1(c.day) == QStringLiteral("2026-03-15");
    const PvzStatsResult r = data::stats::query_pvz_stats(uri, noon().toSecsSinceEpoch());
    EXPECT_EQ(r.issued_today_count, today ? 1 : 0) << c.name;
    EXPECT_DOUBLE_EQ(r.issued_today_sum, today ? 100 : 0) << c.name;
    const std::vector<DeliveryDayRow> expected{{QString::fromLatin1(c.day), 1, 100, 1}};
    EXPECT_EQ(data::stats::query_delivery_analytics(uri), expected) << c.name;
  }
}

TEST(PvzStatsQueryFailures, BusyLiveDatabaseRaisesTheOperationalError) {
  LiveDbFolder live;
  { FixtureDb(live.live_path()).populate(); }
  HeldWrite ru_zadar(live.live_path());
  EXPECT_THROW(data::stats::query_pvz_stats(config::get_db_uri(live.live_path())), db::DatabaseOperationalError);
  EXPECT_THROW(data::stats::query_delivery_analytics(config::get_db_uri(live.live_path())),
               db::DatabaseOperationalError);
}

// ---- Delivery analytics --------------------------------------------------------------------------

struct AnalyticsCase {
  const char* name;
  SchemaVariant variant;
  bool with_days;
};

void PrintTo(const AnalyticsCase& c, std::ostream* os) { *os << c.name; }

class DeliveryAnalyticsQuery : public ::testing::TestWithParam<AnalyticsCase> {};

// Deliveries of the point above, by the variant's deliveries table: a second either side of
// local midnight, one in milliseconds, one of vanished goods, one without goods, the 10^11 switch
// and a time that is no date.
void write_deliveries(FixtureDb& f) {
  const std::int64_t midnight = local_midnight();
  const auto delivered = [&](SqlValue uid, SqlValue at, SqlValue text) {
    f.insert("deliveries", {{"goods_uid", uid}, {"delivered_at", at}, {"delivered_at_text", text}});
  };
  delivered(QStringLiteral("u1"), midnight + 1, QStringLiteral("2026-03-14 21:00:01"));
  delivered(QStringLiteral("u2"), (midnight + 1) * 1000, QStringLiteral("2026-03-14T21:30:00"));
  delivered(QStringLiteral("gone"), midnight + 3600, QStringLiteral("2026-03-14 22:00:00"));
  delivered(QStringLiteral("u3"), midnight - 1, QStringLiteral("2026-03-14 20:59:59"));
  delivered(std::monostate{}, midnight - 3600, QStringLiteral("2026-03-14 20:00:00"));
  delivered(QStringLiteral("u4"), std::int64_t{100000000000}, QStringLiteral("не дата"));
  delivered(QStringLiteral("u5"), std::int64_t{20000000000}, std::monostate{});
}

TEST_P(DeliveryAnalyticsQuery, CountsEveryLocalDay) {
  pin_time_zone();
  const AnalyticsCase& c = GetParam();
  LiveDbFolder live;
  {
    FixtureDb f(live.file("point.sqlite"), c.variant);
    write_point(f);
    write_deliveries(f);
  }
  const auto rows = data::stats::query_delivery_analytics(config::get_db_uri(live.file("point.sqlite")));
  if (!c.with_days) {
    EXPECT_TRUE(rows.empty());
    return;
  }
  std::vector<DeliveryDayRow> expected;
  if (c.variant == SchemaVariant::Current) {
    // 10^11 itself is seconds (a day in the year 5138); 2*10^10 is seconds too (10^10 is no
    // switch). The day of 15 March has u1, u2 (ms) and the vanished goods: 3 rows, two clients.
    expected = {{local_day(100000000000), 1, 999.5, 1},
                {local_day(20000000000), 1, 2.5, 1},
                {"2026-03-15", 3, 350.5, 2},
                {"2026-03-14", 2, 50, 1}};
  } else {
    // Legacy: dates as texts in UTC, shifted to local time; goods joined by item_uid; no
    // buyer_sid; the text that is no date and the missing one drop out.
    expected = {{"2026-03-15", 3, 350.5, 0}, {"2026-03-14", 2, 50, 0}};
  }
  EXPECT_EQ(rows, expected);
}

// Current and Legacy have a deliveries table (by their own names, columns and time kinds); Sparse
// has none of the issued-goods tables, Broken issued goods without any time column.
INSTANTIATE_TEST_SUITE_P(Variants, DeliveryAnalyticsQuery,
                         ::testing::Values(AnalyticsCase{"current", SchemaVariant::Current, true},
                                           AnalyticsCase{"legacy", SchemaVariant::Legacy, true},
                                           AnalyticsCase{"sparse", SchemaVariant::Sparse, false},
                                           AnalyticsCase{"broken", SchemaVariant::Broken, false},
                                           AnalyticsCase{"tableless", SchemaVariant::Tableless, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeliveryAnalyticsQueryFallback, IssuedGoodsTableServesWithoutADeliveriesTable) {
  pin_time_zone();
  LiveDbFolder live;
  {
    FixtureDb f(live.file("point.sqlite"), SchemaVariant::Current);
    write_point(f);
    f.exec(QStringLiteral("DROP TABLE delivered_orders_goods"));
  }
  const auto rows = data::stats::query_delivery_analytics(config::get_db_uri(live.file("point.sqlite")));
  // goods_not_in_pickpoint by action_unix_timestamp: on 15 March u1, u2, u5, the vanished and the
  // uid-less goods (sums and clients of the goods that still exist); u3 on the 14th.
  const std::vector<DeliveryDayRow> expected{{"2026-03-15", 5, 353, 3}, {"2026-03-14", 1, 50, 1}};
  EXPECT_EQ(rows, expected);
}

// ---- Crossing the process boundary ---------------------------------------------------------------

TEST(StatsWork, AnswersCrossAsPlainDataUnchanged) {
  pin_time_zone();
  LiveDbFolder live;
  {
    FixtureDb f(live.file("point.sqlite"), SchemaVariant::Current);
    write_point(f);
    write_deliveries(f);
  }
  const QString uri = config::get_db_uri(live.file("point.sqlite"));
  const background::WorkOutcome stats = background::run_work_item_here(QString::fromLatin1(background::QUERY_PVZ_STATS),
                                                                       background::pvz_stats_item(uri).args);
  ASSERT_FALSE(stats.error) << stats.error->message.toStdString();
  const auto* result = std::any_cast<PvzStatsResult>(&stats.value);
  ASSERT_NE(result, nullptr);
  ASSERT_TRUE(result->pickpoint);
  EXPECT_EQ(result->pickpoint->id, 100234);
  EXPECT_EQ(result->pickpoint->external_id, "50123");
  EXPECT_EQ(result->in_point_count, 2);
  EXPECT_DOUBLE_EQ(result->return_sum, 999.5);

  const background::WorkOutcome days = background::run_work_item_here(
      QString::fromLatin1(background::QUERY_DELIVERY_ANALYTICS), background::delivery_analytics_item(uri).args);
  ASSERT_FALSE(days.error);
  const auto* rows = std::any_cast<std::vector<DeliveryDayRow>>(&days.value);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(*rows, data::stats::query_delivery_analytics(uri));

  EXPECT_THROW(data::stats::pvz_stats_from_cbor(QCborArray{1, 2}), std::runtime_error);
  EXPECT_THROW(data::stats::delivery_rows_from_cbor(QCborArray{QCborArray{1}}), std::runtime_error);
}

}  // namespace

namespace {

// A worker's answer is read as input: every count is taken only from a CBOR integer in its range,
// every sum only from a number, and anything else makes the whole answer broken, which reaches
// the page as a failed work item (its error status), never as a figure.
TEST(StatsWork, AnswersWhoseCountsAreNoIntegersInRangeAreBroken) {
  const QCborArray pvz{QCborValue(), 3, 450.0, 2, 120.5, 1, 999.5, 4, 40.0, 2};
  const QCborArray day{QStringLiteral("2026-03-15"), 3, 450.0, 2};
  struct Bad {
    const char* name;
    QCborValue value;
  };
  const std::vector<Bad> bad_counts = {
      {"a double", QCborValue(2.5)},
      {"a whole double", QCborValue(3.0)},
      {"a huge double", QCborValue(1e300)},
      {"a double just past the 64-bit range", QCborValue(9.3e18)},
      {"a negative count", QCborValue(-1)},
      {"a count past the bound", QCborValue(static_cast<qint64>(data::stats::MAX_STATS_COUNT + 1))},
      {"a text", QCborValue(QStringLiteral("12"))},
      {"a missing value", QCborValue()},
      {"null", QCborValue(nullptr)},
  };
  const auto broken_through_the_road = [](const char* function, const QCborValue& frame) {
    const background::WorkOutcome outcome =
        background::decode_answer_outcome(QString::fromLatin1(function), frame, std::nullopt);
    return outcome.error && outcome.error->kind == background::WorkErrorKind::Failed && !outcome.value.has_value();
  };

  // The frames as a worker writes them read back whole, up to the bound of a count.
  QCborArray largest = pvz;
  for (const int at : {1, 3, 5, 7, 9}) largest[at] = static_cast<qint64>(data::stats::MAX_STATS_COUNT);
  EXPECT_EQ(data::stats::pvz_stats_from_cbor(largest).clients_today, data::stats::MAX_STATS_COUNT);
  const PvzStatsResult read = data::stats::pvz_stats_from_cbor(pvz);
  EXPECT_EQ(read.in_point_count, 3);
  EXPECT_EQ(read.issued_today_count, 4);
  EXPECT_DOUBLE_EQ(read.on_way_sum, 120.5);
  EXPECT_EQ(data::stats::delivery_rows_from_cbor(QCborArray{day}),
            (std::vector<DeliveryDayRow>{{QStringLiteral("2026-03-15"), 3, 450.0, 2}}));
  EXPECT_FALSE(broken_through_the_road(background::QUERY_PVZ_STATS, pvz));

  for (const Bad& bad : bad_counts) {
    for (const int at : {1, 3, 5, 7, 9}) {
      SCOPED_TRACE(std::string(bad.name) + " as PVZ count " + std::to_string(at));
      QCborArray frame = pvz;
      frame[at] = bad.value;
      EXPECT_THROW(data::stats::pvz_stats_from_cbor(frame), std::runtime_error);
      EXPECT_TRUE(broken_through_the_road(background::QUERY_PVZ_STATS, frame));
    }
    for (const int at : {1, 3}) {
      SCOPED_TRACE(std::string(bad.name) + " as day field " + std::to_string(at));
      QCborArray broken_day = day;
      broken_day[at] = bad.value;
      const QCborArray frame{day, broken_day};
      EXPECT_THROW(data::stats::delivery_rows_from_cbor(frame), std::runtime_error);
      EXPECT_TRUE(broken_through_the_road(background::QUERY_DELIVERY_ANALYTICS, frame));
    }
  }
  // A day is there because goods were issued on it.
  QCborArray empty_day = day;
  empty_day[1] = 0;
  EXPECT_THROW(data::stats::delivery_rows_from_cbor(QCborArray{empty_day}), std::runtime_error);
  // A sum that is no number.
  for (const QCborValue& sum : {QCborValue(QStringLiteral("450")), QCborValue()}) {
    QCborArray frame = pvz;
    frame[2] = sum;
    EXPECT_THROW(data::stats::pvz_stats_from_cbor(frame), std::runtime_error);
    QCborArray broken_day = day;
    broken_day[2] = sum;
    EXPECT_THROW(data::stats::delivery_rows_from_cbor(QCborArray{broken_day}), std::runtime_error);
  }
  // More days than the query ever gives: more than the page may add up.
  QCborArray days;
  for (int i = 0; i <= data::stats::MAX_ANALYTICS_DAYS; ++i) days.append(day);
  EXPECT_THROW(data::stats::delivery_rows_from_cbor(days), std::runtime_error);
  days.removeLast();
  EXPECT_EQ(data::stats::delivery_rows_from_cbor(days).size(), std::size_t(data::stats::MAX_ANALYTICS_DAYS));
}

}  // namespace
