#include "app/data/local_time.h"

#include <QDateTime>

#include <optional>

namespace velkano::data {

namespace {

constexpr std::int64_t kMsPerHour = 3600LL * 1000;
constexpr std::int64_t kMsPerDay = 24 * kMsPerHour;
// The instants read through cached offsets: 1970-01-02 to 2038-01-01 UTC, where Qt takes local
// time from the system's own conversion on every platform. Outside it Qt works local times out
// itself, and they need not follow one offset per hour (Qt 6.4 flips between two offsets in
// Moscow's 1918 change), so those instants go value by value.
constexpr std::int64_t kFirstCachedMs = 86400000LL;
constexpr std::int64_t kEndCachedMs = 2145916800000LL;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

void put_digits(QChar*& out, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = QChar(u'0' + value % 10);
    value /= 10;
  }
  out += width;
}

// The wall-clock milliseconds as "DD.MM.YYYY HH:MM" (proleptic Gregorian calendar, as QDate).
QString wall_clock_text(std::int64_t wall_ms) {
  const std::int64_t days = floor_div(wall_ms, kMsPerDay);
  const std::int64_t in_day = wall_ms - days * kMsPerDay;
  // Civil date of a day count since 1970-01-01 (H. Hinnant's algorithm).
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
  QString text(16, Qt::Uninitialized);
  QChar* out = text.data();
  put_digits(out, day, 2);
  *out++ = QLatin1Char('.');
  put_digits(out, month, 2);
  *out++ = QLatin1Char('.');
  put_digits(out, year, 4);
  *out++ = QLatin1Char(' ');
  put_digits(out, static_cast<int>(in_day / kMsPerHour), 2);
  *out++ = QLatin1Char(':');
  put_digits(out, static_cast<int>(in_day % kMsPerHour / 60000), 2);
  return text;
}

}  // namespace

QString local_minute_text(std::int64_t ms) {
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
  if (!local.isValid() || local.date().year() < 1 || local.date().year() > 9999) return {};
  return local.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

namespace {

// How far the local date and time Qt shows for `ms` lie from UTC, in milliseconds; no value when
// Qt has no valid local time. Read from the date and time shown, not from offsetFromUtc(): in
// the repeated hour after a clock goes back Qt 6.4 reports the first hour's offset for times it
// shows in the second.
std::optional<std::int64_t> shown_offset_ms(std::int64_t ms) {
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
  if (!local.isValid()) return std::nullopt;
  constexpr qint64 kUnixEpochJulianDay = 2440588;
  const std::int64_t wall =
      (local.date().toJulianDay() - kUnixEpochJulianDay) * kMsPerDay + local.time().msecsSinceStartOfDay();
  return wall - ms;
}

}  // namespace

LocalMinuteTexts::Span LocalMinuteTexts::span_at(std::int64_t first_ms, std::int64_t length_ms) {
  const auto first = shown_offset_ms(first_ms);
  const auto last = shown_offset_ms(first_ms + length_ms - 1);
  if (!first || !last || *first != *last) return {};
  return {true, *first};
}

LocalMinuteTexts::Span LocalMinuteTexts::day_span(std::int64_t day) {
  if (has_last_ && day == last_day_) return last_span_;
  auto it = days_.find(day);
  if (it == days_.end()) it = days_.emplace(day, span_at(day * kMsPerDay, kMsPerDay)).first;
  has_last_ = true;
  last_day_ = day;
  last_span_ = it->second;
  return it->second;
}

LocalMinuteTexts::Span LocalMinuteTexts::hour_span(std::int64_t hour) {
  auto it = hours_.find(hour);
  if (it == hours_.end()) it = hours_.emplace(hour, span_at(hour * kMsPerHour, kMsPerHour)).first;
  return it->second;
}

QString LocalMinuteTexts::of_msecs(std::int64_t ms) {
  if (ms < kFirstCachedMs || ms >= kEndCachedMs) return local_minute_text(ms);
  Span span = day_span(floor_div(ms, kMsPerDay));
  if (!span.uniform) span = hour_span(floor_div(ms, kMsPerHour));
  if (!span.uniform) return local_minute_text(ms);
  // Instants come mostly in time order, many in the same minute: the last text is shared.
  const std::int64_t minute = floor_div(ms + span.offset_ms, 60000);
  if (!has_last_minute_ || minute != last_minute_) {
    last_minute_text_ = wall_clock_text(ms + span.offset_ms);
    last_minute_ = minute;
    has_last_minute_ = true;
  }
  return last_minute_text_;
}

}  // namespace velkano::data
