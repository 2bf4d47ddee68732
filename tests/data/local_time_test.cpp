// Issue dates are formatted with the zone's offset looked up once per day; the texts must be the
// ones Qt's conversion gives value by value, above all around daylight-saving changes.
#include "app/data/local_time.h"
#include "tests/support/live_db.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <random>

using namespace velkano;
using namespace velkano::data;

namespace {

constexpr std::int64_t kMinute = 60 * 1000;

// Instants around every offset change of `zone` from 1900 to 2040: each minute for three hours
// on either side, and the milliseconds next to the change itself.
std::vector<std::int64_t> around_changes(const char* zone) {
  std::vector<std::int64_t> out;
  const QTimeZone tz(zone);
  const auto changes = tz.transitions(QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC),
                                      QDateTime(QDate(2040, 1, 1), QTime(0, 0), Qt::UTC));
  for (const auto& change : changes) {
    const std::int64_t at = change.atUtc.toMSecsSinceEpoch();
    for (std::int64_t m = -180; m <= 180; ++m) out.push_back(at + m * kMinute);
    for (const std::int64_t d : {-1000, -1, 1, 999, 59999}) out.push_back(at + d);
  }
  return out;
}

TEST(LocalMinuteTexts, AreQtsTextsAcrossOffsetChanges) {
  // Zones with whole-hour, half-hour and 45-minute offsets, half-hour changes (Lord Howe), a
  // skipped day (Apia, 2011-12-30), changes at midnight (Havana), two-hour summer time (Troll),
  // summer time suspended for Ramadan (Casablanca), southern summers and the old Moscow changes.
  const char* zones[] = {"Europe/Moscow",       "America/New_York",
                         "Australia/Lord_Howe", "Asia/Kathmandu",
                         "Pacific/Apia",        "Europe/London",
                         "America/St_Johns",    "Pacific/Chatham",
                         "America/Sao_Paulo",   "America/Havana",
                         "Antarctica/Troll",    "Africa/Casablanca",
                         "Europe/Dublin",       "UTC"};
  for (const char* zone : zones) {
    test_support::pin_time_zone(zone);
    const std::vector<std::int64_t> instants = around_changes(zone);
    if (QLatin1String(zone) != QLatin1String("UTC")) {
      EXPECT_GT(instants.size(), 1000u) << zone;
    }
    LocalMinuteTexts texts;
    for (const std::int64_t ms : instants) {
      ASSERT_EQ(texts.of_msecs(ms), local_minute_text(ms)) << zone << " at " << ms;
    }
  }
}

TEST(LocalMinuteTexts, AreQtsTextsAnywhereInTime) {
  test_support::pin_time_zone("Europe/Moscow");
  std::mt19937_64 rng(7);
  std::vector<std::int64_t> instants = {0,
                                        -1,
                                        1,
                                        -2208988800001LL,
                                        -2208988800000LL,
                                        13569465599999LL,
                                        13569465600000LL,
                                        -62135596800000LL,
                                        253402300799999LL,
                                        253402300800000LL,
                                        -9223372036854775807LL,
                                        9223372036854775807LL};
  std::uniform_int_distribution<std::int64_t> any(-2300000000000LL, 13700000000000LL);
  for (int i = 0; i < 20000; ++i) instants.push_back(any(rng));
  LocalMinuteTexts texts;
  for (const std::int64_t ms : instants) ASSERT_EQ(texts.of_msecs(ms), local_minute_text(ms)) << ms;
  EXPECT_EQ(local_minute_text(1709740800000LL), "06.03.2024 19:00");
  EXPECT_EQ(local_minute_text(9223372036854775807LL), "") << "beyond the year 9999";
}

}  // namespace
