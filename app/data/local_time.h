#pragma once

#include <QString>

#include <cstdint>
#include <unordered_map>

// Local date and time texts "DD.MM.YYYY HH:MM" of Unix instants, as Qt's local time conversion
// gives them (the same text on every platform for the same instant and zone).
namespace velkano::data {

// The text of the instant `ms` (milliseconds since the epoch) converted value by value with
// QDateTime; empty when Qt has no valid local time for it or its year lies outside 1 to 9999.
QString local_minute_text(std::int64_t ms);

// The same texts for many instants, with the zone's offset from UTC asked of Qt once per UTC day
// rather than once per value. A day whose offset differs between its first and its last
// millisecond (a daylight-saving change) is asked hour by hour, and an hour like that value by
// value, so the texts around a change are Qt's own. What it relies on: the offset never changes
// and changes back within one UTC day. It reads the zone when first asked about a day: use one
// object per load, not across changes of the process's zone.
class LocalMinuteTexts final {
 public:
  LocalMinuteTexts() = default;
  LocalMinuteTexts(const LocalMinuteTexts&) = delete;
  LocalMinuteTexts& operator=(const LocalMinuteTexts&) = delete;

  QString of_msecs(std::int64_t ms);

 private:
  struct Span {
    bool uniform = false;  // one offset over the whole span
    std::int64_t offset_ms = 0;
  };
  static Span span_at(std::int64_t first_ms, std::int64_t length_ms);
  Span day_span(std::int64_t day);
  Span hour_span(std::int64_t hour);

  std::unordered_map<std::int64_t, Span> days_;
  std::unordered_map<std::int64_t, Span> hours_;
  std::int64_t last_day_ = 0;
  Span last_span_;
  bool has_last_ = false;
  std::int64_t last_minute_ = 0;  // local wall-clock minute of last_minute_text_
  QString last_minute_text_;
  bool has_last_minute_ = false;
};

}  // namespace velkano::data
