#pragma once

#include "app/data/pickpoint.h"

#include <QCborValue>
#include <QString>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

// The two statistics queries over a RU Zadar database: the PVZ summary and the goods issued per
// local day. Both look every table and column up in the schema (with the fixed alternatives of
// the RU Zadar versions), so a missing table or column gives 0 or an empty answer rather than an
// error; both raise DatabaseError (and its operational kind) when the file cannot be read.
// They run in a worker process or on a pool thread: plain data in, plain data out.
namespace velkano::data::stats {

// A Unix time above this magnitude is milliseconds; this value itself is still seconds.
inline constexpr std::int64_t MILLISECONDS_THRESHOLD = 100000000000LL;
// The analytics answer keeps at most this many days (the newest ones): over a century, far more
// than RU Zadar keeps, but a bound on what garbage dates can make the page build.
inline constexpr int MAX_ANALYTICS_DAYS = 40000;
// The largest count an answer from a worker may carry: far more goods than any pickup point's
// file can hold, and small enough that the analytics page adds up MAX_ANALYTICS_DAYS of them
// within 64 bits.
inline constexpr std::int64_t MAX_STATS_COUNT = std::numeric_limits<std::int64_t>::max() / MAX_ANALYTICS_DAYS;

struct PvzStatsResult {
  std::optional<PickpointInfo> pickpoint;
  std::int64_t in_point_count = 0;
  double in_point_sum = 0;
  std::int64_t on_way_count = 0;
  double on_way_sum = 0;
  std::int64_t return_count = 0;
  double return_sum = 0;
  std::int64_t issued_today_count = 0;
  double issued_today_sum = 0;
  std::int64_t clients_today = 0;
};

struct DeliveryDayRow {
  QString day;  // "YYYY-MM-DD", local calendar date
  std::int64_t count = 0;
  double sum = 0;
  std::int64_t clients = 0;
  friend bool operator==(const DeliveryDayRow&, const DeliveryDayRow&) = default;
};

// `now_unix` (seconds) is the moment "today" and "14 days ago" are taken from; no value: now.
PvzStatsResult query_pvz_stats(const QString& db_uri, std::optional<std::int64_t> now_unix = std::nullopt);

// Newest day first; days whose time values are not dates are left out.
std::vector<DeliveryDayRow> query_delivery_analytics(const QString& db_uri);

// The plain forms that cross from a worker process. The readers throw std::runtime_error on a
// value of the wrong shape: a count that is no CBOR integer from 0 (a day's count: 1) to
// MAX_STATS_COUNT, a sum that is no number, more than MAX_ANALYTICS_DAYS days.
QCborValue to_cbor(const PvzStatsResult& result);
PvzStatsResult pvz_stats_from_cbor(const QCborValue& value);
QCborValue to_cbor(const std::vector<DeliveryDayRow>& rows);
std::vector<DeliveryDayRow> delivery_rows_from_cbor(const QCborValue& value);

}  // namespace velkano::data::stats
