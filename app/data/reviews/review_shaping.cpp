/*
 * Turns raw feedback JSON into the table of low-rated reviews and into the sections and title of
 * one review's detail view. _prepare_feedbacks filters by stars and age, drops duplicates and
 * sorts newest first; _prepare_feedback_payload then makes one table row per kept review. The JSON
 * is read through small helpers that return pointers into the record, with null for a missing
 * member, so the record must outlive them. Dates take two paths: _date_sort_value gives epoch
 * seconds for comparing, _feedback_date gives the text to show.
 */
#include "app/data/reviews/review_shaping.h"

#include "app/data/local_time.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

namespace velkano {

namespace data {
bool operator==(const FeedbackRecord& a, const FeedbackRecord& b) {
  // The same shared record, or two empty ones, is settled without comparing the JSON trees, which
  // is the costly last step.
  if (a.json == b.json) return true;
  if (!a.json || !b.json) return false;
  return *a.json == *b.json;
}
}  // namespace data

namespace reviews {

namespace {

// Epoch numbers greater than this are taken as milliseconds, the rest as seconds: 1700000000 stays
// as it is, 1700000000000 is divided by 1000.
constexpr double kMillisecondsAbove = 10000000000.0;

// The pointer leads into `record` and is valid only while that lives unchanged. A member holding
// JSON null gives a pointer, not nullptr; is_missing() treats the two alike.
const Json* member(const Json& record, const char* key) {
  if (!record.is_object()) return nullptr;
  const auto it = record.find(key);
  return it == record.end() ? nullptr : &*it;
}

bool is_missing(const Json* v) { return v == nullptr || v->is_null(); }

// A value that counts as given: not null, not an empty text, list or object, not 0 or false.
bool truthy(const Json* v) {
  if (is_missing(v)) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0.0;
  if (v->is_string()) return !v->get_ref<const std::string&>().empty();
  // Only lists and objects are left here in ordinary JSON, and they count when they have an
  // element.
  return !v->empty();
}

// Needs a non-null pointer, so callers test is_missing() first.
bool empty_text(const Json* v) { return v->is_string() && v->get_ref<const std::string&>().empty(); }

// The first of `keys` whose value counts as given.
const Json* first_truthy(const Json& record, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const Json* v = member(record, key);
    if (truthy(v)) return v;
  }
  return nullptr;
}

QString double_text(double d) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
  QString text = QString::fromLatin1(buffer, result.ptr - buffer);
  // to_chars writes the shortest text that reads back as the same number, so 5.0 comes out as "5"
  // and gets its ".0" here. It picks the exponent form when that is shorter: 1700000000.0 gives
  // "1.7e+09", to which ".0" must not be added.
  if (std::isfinite(d) && d == std::floor(d) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
  return text;
}

// Whole numbers stay numbers in the variant, while fractions become text in the double_text form.
// A missing or null value gives an invalid QVariant, not an empty text.
QVariant json_variant(const Json* v) {
  if (is_missing(v)) return {};
  if (v->is_string()) return QString::fromStdString(v->get<std::string>());
  // Unsigned first: is_number_integer() holds for unsigned numbers too.
  if (v->is_number_unsigned()) return QVariant::fromValue<qulonglong>(v->get<unsigned long long>());
  if (v->is_number_integer()) return QVariant::fromValue<qlonglong>(v->get<long long>());
  if (v->is_number_float()) return double_text(v->get<double>());
  return json_text(*v);
}

QVariant given_or_not_passed(const Json* v) {
  return truthy(v) ? json_variant(v) : QVariant(QString::fromUtf8(NOT_PASSED));
}

// An employee id that counts: not missing, empty, 0 or "0".
bool valid_employee(const Json* v) {
  if (is_missing(v) || empty_text(v)) return false;
  // Covers 0 and 0.0 alike. The text test below is exact, so "00" still counts as an id.
  if (v->is_number() && v->get<double>() == 0.0) return false;
  if (v->is_string() && v->get_ref<const std::string&>() == "0") return false;
  return true;
}

bool issued(const Json& item) {
  const Json* status = member(item, "status");
  // Comparing as text lets the number 16 and the text "16" both match; a fractional 16.0 becomes
  // "16.0" and does not.
  return status != nullptr && json_text(*status) == QLatin1String("16");
}

struct StatedTime {
  QDate date;
  QTime time;
  // No value means the text named no offset; _date_sort_value then reads the time as local time of
  // this computer.
  std::optional<int> offset_seconds;
};

// An ISO 8601 date or date-time: YYYY-MM-DD, then optionally "T" or a blank, HH:MM, :SS and a
// fraction, and an offset (+HH:MM, +HHMM, +HH:MM:SS) after a time.
std::optional<StatedTime> parse_iso(QString text) {
  static const QRegularExpression pattern(
      QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})"
                     "(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d{1,9}))?)?"
                     "(?:([+-])(\\d{2}):?(\\d{2})(?::(\\d{2}))?)?)?$"));
  // The pattern knows numeric offsets only, so "2024-05-01T10:00Z" is matched as
  // "2024-05-01T10:00+00:00".
  text.replace(QLatin1Char('Z'), QStringLiteral("+00:00"));
  const QRegularExpressionMatch m = pattern.match(text);
  if (!m.hasMatch()) return std::nullopt;
  StatedTime stated;
  stated.date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  if (!stated.date.isValid()) return std::nullopt;
  // A date without a time stands for the start of that day.
  stated.time = QTime(0, 0);
  if (m.hasCaptured(4)) {
    int ms = 0;
    // The fraction is padded or cut to three digits: "5" becomes "500", that is 500 ms, and
    // "1234567" becomes 123 ms without rounding.
    if (m.hasCaptured(7)) ms = (m.captured(7) + QStringLiteral("00")).left(3).toInt();
    stated.time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.hasCaptured(6) ? m.captured(6).toInt() : 0, ms);
    if (!stated.time.isValid()) return std::nullopt;
  }
  if (m.hasCaptured(8)) {
    const int hours = m.captured(9).toInt();
    const int minutes = m.captured(10).toInt();
    const int seconds = m.hasCaptured(11) ? m.captured(11).toInt() : 0;
    // The pattern checks only the count of digits, so the ranges are checked here.
    if (hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
    const int offset = hours * 3600 + minutes * 60 + seconds;
    // The sign covers the whole offset: "-03:30" gives -(3 * 3600 + 30 * 60) = -12600 seconds.
    stated.offset_seconds = m.captured(8) == QLatin1String("-") ? -offset : offset;
  }
  return stated;
}

// ASCII digits only: an empty text, a sign, a point or a blank fails. A date such as "2024-05-01"
// therefore goes on to parse_iso instead of being read as an epoch.
bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A number or an all-digit text as epoch seconds.
std::optional<double> epoch_of(const Json& v) {
  double value = 0;
  if (v.is_number()) {
    value = v.get<double>();
  } else if (v.is_string() && all_digits(v.get_ref<const std::string&>())) {
    value = QString::fromStdString(v.get<std::string>()).toDouble();
  } else {
    return std::nullopt;
  }
  return value > kMillisecondsAbove ? value / 1000.0 : value;
}

// Stars as a whole number: a number cut to its whole part, a text that spells a whole number.
std::optional<long long> whole_stars(const Json* v) {
  if (is_missing(v) || v->is_boolean()) return std::nullopt;
  // The cap keeps the cast to a signed number in range. It changes no outcome in
  // _prepare_feedbacks, which keeps only 1 and 2.
  if (v->is_number_unsigned())
    return static_cast<long long>(std::min<unsigned long long>(v->get<unsigned long long>(), 1000));
  if (v->is_number_integer()) return v->get<long long>();
  if (v->is_number_float()) {
    // 1.9 counts as 1 star. The size limit below must come before the cast, because casting a
    // double that does not fit the integer type is undefined.
    const double d = std::trunc(v->get<double>());
    if (!std::isfinite(d) || std::fabs(d) > 1e15) return std::nullopt;
    return static_cast<long long>(d);
  }
  if (v->is_string()) {
    static const QRegularExpression whole(QStringLiteral("^\\s*[+-]?\\d+\\s*$"));
    const QString text = QString::fromStdString(v->get<std::string>());
    // " 2 " and "+2" are accepted, "2.0" is not, although the number 2.0 is. A digit text too long
    // for the type passes the pattern and is refused through `ok`.
    if (!whole.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const long long n = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<long long>(n) : std::nullopt;
  }
  return std::nullopt;
}

// Line breaks and tabs count as blanks too, so a comment of several lines becomes one line for its
// table cell.
QString collapse_blanks(const QString& text) { return text.simplified(); }

QString comment_of(const Json& feedback) {
  // An empty or null "comment" does not stop the search, so the next key can still supply the
  // text. The detail view asks for the same keys in another order.
  const Json* v = first_truthy(feedback, {"comment", "answer_text", "text"});
  return v ? json_text(*v).trimmed() : QString();
}

double now_seconds() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// Anything but an array is treated as no goods, so callers need only one null test before
// indexing.
const Json* goods_of(const Json& feedback) {
  const Json* goods = member(feedback, "goods");
  return goods != nullptr && goods->is_array() ? goods : nullptr;
}

}  // namespace

std::vector<QString> review_headers() {
  // The order must match the cells that _prepare_feedback_payload appends, since a row carries no
  // column names. The last two columns hold the whole record and the timestamp.
  return {QStringLiteral("Дата оценки"),      QStringLiteral("Оценка"),           QStringLiteral("Комментарий"),
          QStringLiteral("Дата выдачи"),      QStringLiteral("ID клиента"),       QStringLiteral("ID сотрудника"),
          QStringLiteral("_hidden_feedback"), QStringLiteral("_hidden_timestamp")};
}

// Stops at the first key that exists, even if its value is null or empty: with {"stars": null,
// "rating": 2} the result is the null. first_truthy() is the one that passes over such values.
const Json* first_present(const Json& record, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (const Json* v = member(record, key)) return v;
  }
  return nullptr;
}

QString json_text(const Json& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  // Unsigned first: is_number_integer() holds for unsigned numbers too.
  if (v.is_number_unsigned()) return QString::number(v.get<unsigned long long>());
  if (v.is_number_integer()) return QString::number(v.get<long long>());
  if (v.is_number_float()) return double_text(v.get<double>());
  if (v.is_boolean()) return v.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
  // Lists and objects become compact JSON. The replace handler puts a substitute character for
  // invalid UTF-8, where the default handler would throw.
  return QString::fromStdString(v.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Returns epoch seconds, with 0 standing for no usable date. Callers rely on that:
// _prepare_feedbacks drops a review whose time is 0, and among goods a dated one beats an undated
// one.
double _date_sort_value(const Json* value) {
  if (is_missing(value) || empty_text(value)) return 0;
  if (const std::optional<double> epoch = epoch_of(*value)) return *epoch;
  if (!value->is_string()) return 0;
  const std::optional<StatedTime> stated = parse_iso(QString::fromStdString(value->get<std::string>()));
  if (!stated) return 0;
  // With an offset the text names one instant: 10:00 at +03:00 is 07:00 UTC. Without one the
  // result depends on the time zone of this computer.
  const QDateTime instant = stated->offset_seconds
                                ? QDateTime(stated->date, stated->time, QTimeZone(*stated->offset_seconds))
                                : QDateTime(stated->date, stated->time);
  // Also needed for offsets: parse_iso lets hours up to 23 through, which is wider than the range
  // QTimeZone accepts.
  if (!instant.isValid()) return 0;
  return static_cast<double>(instant.toMSecsSinceEpoch()) / 1000.0;
}

QString _feedback_date(const Json* value) {
  if (is_missing(value) || empty_text(value)) return QStringLiteral("-");
  if (value->is_number() || (value->is_string() && all_digits(value->get_ref<const std::string&>()))) {
    const double raw =
        value->is_number() ? value->get<double>() : QString::fromStdString(value->get<std::string>()).toDouble();
    const double whole = std::trunc(raw);
    // Same threshold as epoch_of, but scaled up to milliseconds: 1700000000 becomes 1700000000000,
    // and a value already in milliseconds is kept.
    const double ms = whole > kMillisecondsAbove ? whole : whole * 1000.0;
    // Guards the cast to a 64-bit integer against huge or non-finite values. Those, and times that
    // give no text, are shown as the raw value instead.
    if (std::isfinite(ms) && std::fabs(ms) < 1e17) {
      const QString text = data::local_minute_text(static_cast<std::int64_t>(ms));
      if (!text.isEmpty()) return text;
    }
    return json_text(*value);
  }
  if (value->is_string()) {
    // The wall-clock time the text states, in its own offset: no conversion.
    if (const std::optional<StatedTime> stated = parse_iso(QString::fromStdString(value->get<std::string>()))) {
      return QStringLiteral("%1 %2").arg(stated->date.toString(QStringLiteral("dd.MM.yyyy")),
                                         stated->time.toString(QStringLiteral("HH:mm")));
    }
  }
  // A text that is no ISO date is shown as it came, so the user still sees what was stored.
  return json_text(*value);
}

// Of the feedback's issued goods (the first MAX_GOODS_ITEMS), the value that `pick` finds in the
// one whose status changed last; goods where `pick` finds nothing are passed over.
template <typename Pick>
const Json* newest_issued_goods_value(const Json& feedback, Pick pick) {
  // The result points into `feedback`, not to a copy. No goods array, no issued goods and no value
  // found by `pick` all give null.
  const Json* goods = goods_of(feedback);
  if (goods == nullptr) return nullptr;
  const Json* best = nullptr;
  double best_time = 0;
  const std::size_t n = std::min(goods->size(), MAX_GOODS_ITEMS);
  for (std::size_t i = 0; i < n; ++i) {
    const Json& item = (*goods)[i];
    // Skipped goods still count towards the limit, which is on positions in the list, not on
    // issued goods.
    if (!item.is_object() || !issued(item)) continue;
    const Json* value = pick(item);
    if (value == nullptr) continue;
    const double t = _date_sort_value(member(item, "status_updated"));
    // The first candidate is taken whatever its time, even 0. After that only a strictly later one
    // replaces it: with times 100, 300, 300 the second wins.
    if (best == nullptr || t > best_time) {
      best = value;
      best_time = t;
    }
  }
  return best;
}

const Json* _received_at(const Json& feedback) {
  return newest_issued_goods_value(feedback, [](const Json& item) -> const Json* {
    const Json* updated = member(item, "status_updated");
    // Goods without a usable status_updated are passed over here, whereas _employee_id may still
    // take an id from them.
    return truthy(updated) ? updated : nullptr;
  });
}

const Json* _employee_id(const Json& feedback) {
  const Json* own = member(feedback, "employee_id");
  // An id on the feedback itself wins over those of its goods, which are searched only when it is
  // missing, empty or zero.
  if (valid_employee(own)) return own;
  return newest_issued_goods_value(feedback, [](const Json& item) -> const Json* {
    const Json* employee = member(item, "employee_id");
    return valid_employee(employee) ? employee : nullptr;
  });
}

// "-" is both the text shown for no reason and the mark callers test for: the list branch leaves
// such parts out, and _review_detail_sections then omits the whole section.
QString _reason_text(const Json* value) {
  if (!truthy(value)) return QStringLiteral("-");
  if (value->is_string()) return QString::fromStdString(value->get<std::string>());
  if (value->is_object()) {
    const Json* v = first_truthy(*value, {"name", "text", "title"});
    return v ? json_text(*v) : QStringLiteral("-");
  }
  if (value->is_array()) {
    QStringList parts;
    const std::size_t n = std::min(value->size(), MAX_REASON_PARTS);
    // A list inside the list follows the same rule. The server's answer is read at most
    // MAX_JSON_DEPTH deep, which bounds the recursion.
    for (std::size_t i = 0; i < n; ++i) {
      // For example, ["A", {"name": "B"}, null] gives "A, B": the object yields its name and the
      // null yields "-", which is dropped. The limit on parts applies to each list on its own.
      const QString text = _reason_text(&(*value)[i]);
      if (text != QLatin1String("-")) parts << text;
    }
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(", "));
  }
  return json_text(*value);
}

std::vector<SelectedFeedback> _prepare_feedbacks(const std::vector<Json>& feedbacks, std::optional<double> now) {
  // Passing `now` fixes the end of the window, so the same input gives the same selection whatever
  // the clock says.
  const double cutoff = now.value_or(now_seconds()) - SELECTION_WINDOW_SECONDS;
  std::vector<SelectedFeedback> kept;
  std::set<std::string> seen;
  for (const Json& feedback : feedbacks) {
    if (!feedback.is_object()) continue;
    QString comment = comment_of(feedback);
    const std::optional<long long> stars = whole_stars(first_present(feedback, {"stars", "rating", "score"}));
    if (!stars) continue;
    const double timestamp = _date_sort_value(first_present(feedback, {"rate_dt", "created_at", "date"}));
    // The test for 0 is not covered by the cutoff: with a small `now` the cutoff is 0 or less, and
    // an undated review would pass it.
    if ((*stars != 1 && *stars != 2) || timestamp < cutoff || timestamp == 0) continue;
    if (comment.isEmpty()) comment = QString::fromUtf8(NO_COMMENT);

    std::string key;
    if (const Json* id = first_truthy(feedback, {"_review_archive_key", "id"})) {
      // dump() keeps the JSON type, so the id 5 and the id "5" are different keys. The "id" and
      // "composite" prefixes keep the two kinds of key from meeting.
      key = "id\x1f" + id->dump();
    } else {
      // A member that is null counts as one that is missing.
      const auto part = [&](const char* name) {
        const Json* v = member(feedback, name);
        return is_missing(v) ? std::string("-") : v->dump();
      };
      // Without an id, two reviews are the same only if pickup point, time, stars, comment and
      // employee all agree. The comment already holds the NO_COMMENT text when none was given.
      key = "composite\x1f" + part("_pickpoint_external_id") + "\x1f" + double_text(timestamp).toStdString() + "\x1f" +
            std::to_string(*stars) + "\x1f" + comment.toStdString() + "\x1f" + part("employee_id");
    }
    // The first of several duplicates in input order stays. Reviews refused above never reach this
    // set, so they cannot hide a later valid copy.
    if (!seen.insert(key).second) continue;
    // The JSON is copied once into shared ownership, so the result does not depend on the life of
    // `feedbacks`.
    kept.push_back(
        SelectedFeedback{timestamp, std::make_shared<const Json>(feedback), comment, static_cast<int>(*stars)});
  }
  // A stable sort keeps reviews with equal timestamps in input order, so the table does not
  // shuffle between runs.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const SelectedFeedback& a, const SelectedFeedback& b) { return a.timestamp > b.timestamp; });
  return kept;
}

ReviewsPayload _prepare_feedback_payload(const std::vector<Json>& feedbacks, std::optional<double> now) {
  ReviewsPayload payload;
  // `rows` is built from `selected` in the same order, one row for each entry, so an index is good
  // for both.
  payload.selected = _prepare_feedbacks(feedbacks, now);
  payload.rows.reserve(payload.selected.size());
  const QString not_passed = QString::fromUtf8(NOT_PASSED);
  for (const SelectedFeedback& entry : payload.selected) {
    const Json& feedback = *entry.feedback;
    data::TableRow row;
    row.reserve(8);
    // Uses the same keys in the same order as the timestamp in _prepare_feedbacks, so the date
    // shown is the one the row was filtered and sorted by.
    row.emplace_back(_feedback_date(first_present(feedback, {"rate_dt", "created_at", "date"})));
    row.emplace_back(QString::number(entry.stars) + QStringLiteral("/5"));
    row.emplace_back(collapse_blanks(entry.comment));
    row.emplace_back(_feedback_date(_received_at(feedback)));
    const Json* user = member(feedback, "user_id");
    // A numeric 0 or false counts as no client, but the text "0" is kept and shown, unlike for an
    // employee id.
    const bool user_given = !is_missing(user) && !empty_text(user) &&
                            !(user->is_number() && user->get<double>() == 0.0) &&
                            !(user->is_boolean() && !user->get<bool>());
    row.emplace_back(user_given ? json_text(*user) : not_passed);
    const Json* employee = _employee_id(feedback);
    row.emplace_back(employee ? json_text(*employee) : not_passed);
    // Shares the record held by `selected` instead of copying the JSON again.
    row.emplace_back(data::FeedbackRecord{entry.feedback});
    // Stored as text in the double_text form, so a reader must accept an exponent as well as a
    // plain number.
    row.emplace_back(double_text(entry.timestamp));
    payload.rows.push_back(std::move(row));
  }
  return payload;
}

std::vector<ReviewSection> _review_detail_sections(const Json& feedback) {
  std::vector<ReviewSection> sections;
  const QString not_passed = QString::fromUtf8(NOT_PASSED);

  ReviewSection review{QStringLiteral("Отзыв"), {}};
  review.rows.emplace_back(QStringLiteral("Комментарий:"),
                           json_variant(first_truthy(feedback, {"answer_text", "text", "comment"})));
  const Json* stars = first_present(feedback, {"stars", "rating", "score"});
  // The value is shown as it came, without whole_stars: 1.5 appears as "1.5/5" here, while the
  // table row shows "1/5".
  review.rows.emplace_back(QStringLiteral("Оценка:"), is_missing(stars) || empty_text(stars)
                                                          ? QVariant(not_passed)
                                                          : QVariant(json_text(*stars) + QStringLiteral("/5")));
  review.rows.emplace_back(QStringLiteral("Дата отзыва:"),
                           _feedback_date(first_present(feedback, {"rate_dt", "created_at", "date"})));
  const Json* name = member(feedback, "_pickpoint_name");
  review.rows.emplace_back(QStringLiteral("ПВЗ:"), truthy(name) ? json_variant(name) : QVariant(QStringLiteral("ПВЗ")));
  review.rows.emplace_back(QStringLiteral("Внешний ID ПВЗ:"),
                           given_or_not_passed(member(feedback, "_pickpoint_external_id")));
  sections.push_back(std::move(review));

  ReviewSection client{QStringLiteral("Клиент и выдача"), {}};
  client.rows.emplace_back(QStringLiteral("ID клиента:"), given_or_not_passed(member(feedback, "user_id")));
  const Json* employee = _employee_id(feedback);
  client.rows.emplace_back(QStringLiteral("ID сотрудника:"), employee ? json_variant(employee) : QVariant(not_passed));
  // _received_at may return null, which _feedback_date shows as "-".
  client.rows.emplace_back(QStringLiteral("Время выдачи:"), _feedback_date(_received_at(feedback)));
  sections.push_back(std::move(client));

  if (const Json* goods = goods_of(feedback)) {
    const std::size_t n = std::min(goods->size(), MAX_GOODS_ITEMS);
    for (std::size_t i = 0; i < n; ++i) {
      const Json& item = (*goods)[i];
      if (!item.is_object()) continue;  // uses up its number all the same
      // Numbered by position in the list: if the second of three elements is no object, the
      // sections are numbered 1 and 3.
      ReviewSection section{QStringLiteral("Товар %1").arg(i + 1), {}};
      // Goods fields have no NOT_PASSED text: a missing one leaves an invalid QVariant for the
      // view to handle.
      section.rows.emplace_back(QStringLiteral("ШК:"), json_variant(member(item, "shk_id")));
      section.rows.emplace_back(QStringLiteral("Обновление статуса:"), _feedback_date(member(item, "status_updated")));
      section.rows.emplace_back(QStringLiteral("ID сотрудника:"), json_variant(member(item, "employee_id")));
      sections.push_back(std::move(section));
    }
  }

  const QString reason = _reason_text(member(feedback, "reasons_text"));
  if (reason != QLatin1String("-")) {
    sections.push_back(ReviewSection{QStringLiteral("Причина оценки"), {{QStringLiteral("Описание:"), reason}}});
  }
  return sections;
}

QString review_details_title(const Json& feedback) {
  const Json* stars = first_present(feedback, {"stars", "rating", "score"});
  // Stars of 0 give "-" here, while the detail section shows "0/5" for them.
  const QString stars_text = truthy(stars) ? json_text(*stars) : QStringLiteral("-");
  return QStringLiteral("Отзыв ") + stars_text + QStringLiteral(" / 5 \u00B7 ") +
         _feedback_date(member(feedback, "rate_dt"));
}

}  // namespace reviews
}  // namespace velkano
