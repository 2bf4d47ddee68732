#pragma once

#include "app/data/loader/payload.h"

#include <QString>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>
#include <vector>

// The reviews section's view of the feedback list: the 1-2 star ratings of the last 48 hours
// without duplicates, newest first, as eight-cell table rows, and the detail sections of one
// review.
//
// Thread rule: every function reads only its arguments (and the clock, where it says so); the
// page runs the selection and the rows on the global thread pool.
namespace velkano::reviews {

using Json = nlohmann::ordered_json;

inline constexpr char NOT_PASSED[] = "WB не передал";
inline constexpr char NO_COMMENT[] = "Без комментария";
inline constexpr double SELECTION_WINDOW_SECONDS = 48.0 * 3600.0;
// Goods items and reason parts beyond these are not read: no order has that many.
inline constexpr std::size_t MAX_GOODS_ITEMS = 500;
inline constexpr std::size_t MAX_REASON_PARTS = 100;

// The eight headers of the reviews table: six shown, then the hidden record and rating time.
std::vector<QString> review_headers();
inline constexpr int FEEDBACK_COLUMN = 6;
inline constexpr int TIMESTAMP_COLUMN = 7;

// One kept review.
struct SelectedFeedback {
  double timestamp = 0;  // rating time, epoch seconds
  std::shared_ptr<const Json> feedback;
  QString comment;  // the table's comment, "Без комментария" when empty
  int stars = 0;    // 1 or 2
};

struct ReviewsPayload {
  std::vector<SelectedFeedback> selected;  // newest first
  std::vector<data::TableRow> rows;        // one per selected entry, same order
};

// One card of the review details: a title and (label, value) rows. A value is the record's own
// text or number, or no value (an invalid QVariant); the dialog shows "WB не передал" for no value
// or an empty text.
struct ReviewSection {
  QString title;
  std::vector<std::pair<QString, QVariant>> rows;
};

// The selection of `feedbacks` against the cut-off now - 48 h (`now`: epoch seconds, the clock's
// when not given).
std::vector<SelectedFeedback> _prepare_feedbacks(const std::vector<Json>& feedbacks,
                                                 std::optional<double> now = std::nullopt);
ReviewsPayload _prepare_feedback_payload(const std::vector<Json>& feedbacks, std::optional<double> now = std::nullopt);

// Time values: a number or an all-digit text is an epoch time (milliseconds above 10^10), any
// other text ISO 8601 ("Z" meaning UTC, no offset meaning local time).
// Epoch seconds; 0 for no value and for an unreadable one.
double _date_sort_value(const Json* value);
// "DD.MM.YYYY HH:MM": epoch times in local time, ISO texts with the wall-clock time they state;
// "-" for no value, an unreadable value as its own text.
QString _feedback_date(const Json* value);

// The issue time: the latest status_updated of the issued goods (status "16"); nullptr for none.
const Json* _received_at(const Json& feedback);
// The issuing employee: the record's own employee_id, else that of the latest issued goods item.
const Json* _employee_id(const Json& feedback);
// The text of reasons_text: a text, an object's name/text/title, a list of those joined by ", ";
// "-" for none.
QString _reason_text(const Json* value);

// The details of one review, in the order the dialog shows them.
std::vector<ReviewSection> _review_detail_sections(const Json& feedback);
// The details dialog's title: "Отзыв {stars} / 5 · {date of rate_dt}".
QString review_details_title(const Json& feedback);

// The value of the first of `keys` that the record contains (even when empty); nullptr when none.
const Json* first_present(const Json& record, std::initializer_list<const char*> keys);
// The text form of a scalar value (texts as they are, numbers as written, null empty).
QString json_text(const Json& value);

}  // namespace velkano::reviews
