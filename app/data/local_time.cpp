#include "app/data/local_time.h"

#include <QDateTime>

namespace velkano::data {

namespace {

constexpr std::int64_t kMsPerHour = 3600LL * 1000;
constexpr std::int64_t kMsPerDay = 24 * kMsPerHour;
// The instants read through cached offsets: 1900-01-01 to 2400-01-01 UTC (every local year there
// has four digits). Others go value by value.
constexpr std::int64_t kFirstCachedMs = -2208988800000LL;
constexpr std::int64_t kEndCachedMs = 13569465600000LL;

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

LocalMinuteTexts::Span LocalMinuteTexts::span_at(std::int64_t first_ms, std::int64_t length_ms) {
  const QDateTime first = QDateTime::fromMSecsSinceEpoch(first_ms);
  const QDateTime last = QDateTime::fromMSecsSinceEpoch(first_ms + length_ms - 1);
  if (!first.isValid() || !last.isValid() || first.offsetFromUtc() != last.offsetFromUtc()) return {};
  return {true, first.offsetFromUtc()};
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
  return wall_clock_text(ms + static_cast<std::int64_t>(span.offset_seconds) * 1000);
}

}  // namespace velkano::data
