/*
 * Checks how raw review JSON becomes what the reviews page shows: times, the choice of recent low
 * ratings, removal of duplicates, table cells, detail sections and sorting by date. Small parsed
 * records go to the shaping functions, the selecting ones with a fixed present moment, so no
 * server or real clock takes part. The table tests follow the data from selection through payload
 * rows into the model, while the details are built straight from one record. Expected local times
 * rely on the zone set before the first test.
 */
#include "app/data/reviews/review_shaping.h"
#include "app/data/reviews/reviews_model.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace velkano::reviews {
namespace {

// A fixed "now" and a local zone five hours ahead of UTC, so local and UTC texts differ.
constexpr double kNow = 1784800000;  // 2026-07-23 09:46:40 UTC
constexpr double kHour = 3600;

class Shaping : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // POSIX writes the offset with the opposite sign, so UTC-5 is five hours ahead: 10:00 local
    // time is 05:00 UTC. tzset makes the C library read the changed variable.
    qputenv("TZ", "UTC-5");
    tzset();
  }
};

Json record(const char* text) { return Json::parse(text); }

std::vector<QString> ids_of(const std::vector<SelectedFeedback>& selected) {
  std::vector<QString> ids;
  for (const SelectedFeedback& s : selected) ids.push_back(json_text(s.feedback->value("id", Json())));
  return ids;
}

// Local wall-clock text of an instant.
QString local_text(double seconds) {
  return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds)).toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

TEST_F(Shaping, TimeValuesReadAsEpochOrIsoTexts) {
  // Named noon, but the time is 10:00 local, which is 05:00 UTC or 1784782800; ten hours less
  // gives the midnight that a bare date stands for.
  const double local_noon = QDateTime(QDate(2026, 7, 23), QTime(10, 0)).toSecsSinceEpoch();
  struct Case {
    const char* name;
    Json value;
    double seconds;
    QString display;
  };
  // Numbers up to and including 10^10 count as seconds, larger ones as milliseconds. A stated
  // offset moves the sort value but not the text: 10:00+03:00 sorts as 07:00 UTC, 1784790000, yet
  // still shows 10:00. Texts that give no time sort as 0 and are shown as they came, or as a dash
  // when empty.
  const Case cases[] = {
      {"seconds", 1784800000, 1784800000, local_text(1784800000)},
      {"10^10 is still seconds", 10000000000LL, 10000000000.0, local_text(10000000000.0)},
      {"above 10^10 is milliseconds", 10000000001LL, 10000000.001, local_text(10000000)},
      {"milliseconds", 1784800000123LL, 1784800000.123, local_text(1784800000)},
      {"digit text", "1784800000", 1784800000, local_text(1784800000)},
      {"fraction of seconds", 1784800000.5, 1784800000.5, local_text(1784800000)},
      {"Z is UTC, shown as stated", "2026-07-23T10:00:00Z", 1784800800, "23.07.2026 10:00"},
      {"offset, shown as stated", "2026-07-23T10:00:00+03:00", 1784800800 - 3 * kHour, "23.07.2026 10:00"},
      {"no offset is local time", "2026-07-23T10:00:00", local_noon, "23.07.2026 10:00"},
      {"fractional seconds and a blank", "2026-07-23 10:00:00.250Z", 1784800800.25, "23.07.2026 10:00"},
      {"bare date is local midnight", "2026-07-23", local_noon - 10 * kHour, "23.07.2026 00:00"},
      {"unreadable text", "вчера", 0, "вчера"},
      {"impossible date", "2026-02-30T10:00:00", 0, "2026-02-30T10:00:00"},
      {"empty text", "", 0, "-"},
      {"null", nullptr, 0, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(_date_sort_value(&c.value), c.seconds, 1e-3);
    EXPECT_EQ(_feedback_date(&c.value), c.display);
  }
  EXPECT_EQ(_date_sort_value(nullptr), 0);
  EXPECT_EQ(_feedback_date(nullptr), "-");
}

TEST_F(Shaping, SelectionKeepsRecentLowRatingsNewestFirst) {
  // The limit is 1784800000 - 172800 = 1784627200. A review at exactly that second stays and one a
  // second older goes, while a time 100000 seconds ahead of now is kept and comes first.
  const Json at_edge = kNow - 48 * kHour;
  // An alternative member is used when the preferred one is absent, not when it is an empty text:
  // the record with empty stars is dropped despite its rating of 2, and the one with empty rate_dt
  // despite its created_at. A real 2.9 is cut to 2 but the text "2.0" is refused, as are true, 0
  // and elements that are no objects.
  const std::vector<Json> feedbacks = {
      record(R"({"id":"three","stars":3,"rate_dt":1784790000})"),
      record(R"({"id":"one","stars":1,"rate_dt":1784790000})"),
      record(R"({"id":"text two","stars":" 2 ","rate_dt":1784795000})"),
      record(R"({"id":"2.9","stars":2.9,"rate_dt":1784799000})"),
      Json{{"id", "edge"}, {"stars", 1}, {"rate_dt", at_edge}},
      Json{{"id", "past edge"}, {"stars", 1}, {"rate_dt", kNow - 48 * kHour - 1}},
      record(R"({"id":"future","stars":2,"rate_dt":1784900000})"),
      record(R"({"id":"no time","stars":1})"),
      record(R"({"id":"bad time","stars":1,"rate_dt":"когда-то"})"),
      record(R"({"id":"stars empty, rating 2","stars":"","rating":2,"rate_dt":1784790000})"),
      record(R"({"id":"rate_dt empty","stars":1,"rate_dt":"","created_at":1784790000})"),
      record(R"({"id":"score used","score":1,"created_at":1784780000})"),
      record(R"({"id":"date used","rating":"1","date":"2026-07-23T08:00:00Z"})"),
      record(R"({"id":"text 2.0","stars":"2.0","rate_dt":1784790000})"),
      record(R"({"id":"bool","stars":true,"rate_dt":1784790000})"),
      record(R"({"id":"zero","stars":0,"rate_dt":1784790000})"),
      record("[1,2]"),
      record("\"not an object\""),
  };
  const std::vector<SelectedFeedback> selected = _prepare_feedbacks(feedbacks, kNow);
  EXPECT_EQ(ids_of(selected),
            (std::vector<QString>{"future", "2.9", "text two", "date used", "one", "score used", "edge"}));
  // Entry 1 is the record with 2.9 stars: the rating is stored cut to a whole number, and the
  // missing comment is replaced by a stock text.
  EXPECT_EQ(selected[1].stars, 2);
  EXPECT_EQ(selected[1].comment, "Без комментария");
}

// A record is identified by _review_archive_key, else by id, else by a composite of its contents.
// Duplicates are decided in the order received, before sorting: of the two k1 records "first"
// survives although "second" is newer. Twelve records thus leave seven.
TEST_F(Shaping, DuplicatesDropLaterCopiesAndEqualTimesKeepTheirOrder) {
  const std::vector<Json> feedbacks = {
      record(R"({"_review_archive_key":"k1","id":"a","stars":1,"rate_dt":1784790000,"comment":"first"})"),
      record(R"({"_review_archive_key":"k1","id":"b","stars":2,"rate_dt":1784799000,"comment":"second"})"),
      record(R"({"id":"c","stars":1,"rate_dt":1784790000})"),
      record(R"({"id":"c","stars":2,"rate_dt":1784791000})"),
      // Keyless: equal in external id, time, stars, comment (after "Без комментария") and employee.
      record(R"({"_pickpoint_external_id":"9","stars":1,"rate_dt":1784790000,"employee_id":5,"comment":" "})"),
      record(R"({"_pickpoint_external_id":"9","stars":1,"rate_dt":1784790000000,"employee_id":5})"),
      // Keyless but another employee: kept.
      record(R"({"_pickpoint_external_id":"9","stars":1,"rate_dt":1784790000,"employee_id":6})"),
      // An "id" of 0 is no key: the composite decides.
      record(R"({"id":0,"_pickpoint_external_id":"9","stars":1,"rate_dt":1784790000,"employee_id":7})"),
      // A null member is the same as a missing one.
      record(R"({"_pickpoint_external_id":"9","stars":1,"rate_dt":1784790000,"employee_id":null,"comment":"x"})"),
      record(R"({"_pickpoint_external_id":"9","stars":1,"rate_dt":1784790000,"comment":"x"})"),
      record(R"({"_pickpoint_external_id":null,"stars":1,"rate_dt":1784790000,"comment":"y"})"),
      record(R"({"stars":1,"rate_dt":1784790000,"comment":"y"})"),
  };
  // 1784790000000 is the same instant in milliseconds, and a blank comment equals a missing one,
  // so the two records of employee 5 count as one. Employee 6 and the zero-id record of employee 7
  // differ and stay.
  const std::vector<SelectedFeedback> selected = _prepare_feedbacks(feedbacks, kNow);
  ASSERT_EQ(selected.size(), 7u);
  EXPECT_EQ(json_text(selected[0].feedback->at("comment")), "first");
  // The rest share one time and stay in the order received.
  EXPECT_EQ(json_text(selected[1].feedback->at("id")), "c");
  EXPECT_EQ(json_text(selected[2].feedback->at("employee_id")), "5");
  EXPECT_EQ(json_text(selected[3].feedback->at("employee_id")), "6");
  EXPECT_EQ(json_text(selected[4].feedback->at("employee_id")), "7");
  EXPECT_EQ(selected[5].comment, "x");
  EXPECT_TRUE(selected[5].feedback->contains("employee_id"));
  EXPECT_EQ(selected[6].comment, "y");
  EXPECT_TRUE(selected[6].feedback->contains("_pickpoint_external_id"));
}

TEST_F(Shaping, RowsShowTheTableCells) {
  // Inside the raw literals \n and \t reach the JSON parser as escapes and become a real line
  // break and tab, which the comment cell must fold into single blanks.
  const std::vector<Json> feedbacks = {
      record(R"({"id":"full","stars":2.9,"rate_dt":"2026-07-23T10:00:00Z","comment":"  плохо\n  упаковано\tсовсем ",
                 "user_id":123,"employee_id":"0",
                 "goods":[{"status":16,"status_updated":"2026-07-20T10:00:00Z","employee_id":11},
                          {"status":"16","status_updated":"2026-07-21T12:30:00+03:00","employee_id":12},
                          {"status":15,"status_updated":"2026-07-22T10:00:00Z","employee_id":13},
                          "junk"]})"),
      record(R"({"id":"bare","stars":1,"rate_dt":1784790000,"user_id":0,"answer_text":"ответ"})"),
      record(
          R"({"id":"odd issue time","stars":1,"rate_dt":1784780000,"goods":[{"status":16,"status_updated":"вчера"}]})"),
      // Whole numbers past the signed range show their own digits.
      record(R"({"id":"unsigned","stars":1,"rate_dt":1784770000,"user_id":18446744073709551615,
                 "employee_id":9223372036854775808})"),
  };
  const ReviewsPayload payload = _prepare_feedback_payload(feedbacks, kNow);
  ASSERT_EQ(payload.rows.size(), 4u);
  auto cells = [&](std::size_t r) {
    std::vector<QString> texts;
    for (int c = 0; c < 6; ++c) texts.push_back(data::cell_text(payload.rows[r][c]));
    return texts;
  };
  // Issue time and employee come from the goods item of 21 July, the later of the two with status
  // 16; that its status is text does not matter. The newer item with status 15 is passed over, and
  // the top-level employee "0" does not appear. The rating 2.9 shows as 2/5.
  EXPECT_EQ(cells(0), (std::vector<QString>{"23.07.2026 10:00", "2/5", "плохо упаковано совсем", "21.07.2026 12:30",
                                            "123", "12"}));
  EXPECT_EQ(cells(1),
            (std::vector<QString>{local_text(1784790000), "1/5", "ответ", "-", "WB не передал", "WB не передал"}));
  EXPECT_EQ(cells(2)[3], "вчера");
  // 2^64-1 and 2^63 lie past the signed 64-bit range; a signed conversion would show the first as
  // -1.
  EXPECT_EQ(cells(3)[4], "18446744073709551615");
  EXPECT_EQ(cells(3)[5], "9223372036854775808");
  const data::FeedbackRecord* hidden = std::get_if<data::FeedbackRecord>(&payload.rows[0][FEEDBACK_COLUMN]);
  ASSERT_TRUE(hidden && hidden->json);
  EXPECT_EQ(hidden->json->at("id"), "full");
  EXPECT_EQ(data::cell_text(payload.rows[0][TIMESTAMP_COLUMN]).toDouble(), 1784800800.0);
}

// Goods are numbered by their place in the list: "junk" gives no section, but the item after it is
// still called "Товар 3". Ratings stay uncut here, 2.9/5 against 2/5 in the table, and employee
// and issue time come from the first goods item.
TEST_F(Shaping, DetailSectionsOfOneReview) {
  const Json feedback = record(R"({"stars":2.9,"rate_dt":"2026-07-23T10:00:00Z","comment":"c","text":"t",
      "answer_text":"","_pickpoint_name":"","_pickpoint_external_id":"ext-1","user_id":0,
      "goods":[{"status":16,"shk_id":555,"status_updated":1784790000,"employee_id":31},"junk",
               {"status":1,"shk_id":"777"}],
      "reasons_text":[{"name":"Долго"},"", {"title":"Грубо"}, {"name":""}]})");
  const std::vector<ReviewSection> sections = _review_detail_sections(feedback);
  std::vector<QString> titles;
  for (const ReviewSection& s : sections) titles.push_back(s.title);
  EXPECT_EQ(titles, (std::vector<QString>{"Отзыв", "Клиент и выдача", "Товар 1", "Товар 3", "Причина оценки"}));
  const auto value = [&](std::size_t s, std::size_t r) { return sections[s].rows.at(r).second; };
  EXPECT_EQ(value(0, 0).toString(), "t");  // the details prefer the answer, then the text
  EXPECT_EQ(value(0, 1).toString(), "2.9/5");
  EXPECT_EQ(value(0, 2).toString(), "23.07.2026 10:00");
  EXPECT_EQ(value(0, 3).toString(), "ПВЗ");
  EXPECT_EQ(value(0, 4).toString(), "ext-1");
  EXPECT_EQ(value(1, 0).toString(), "WB не передал");
  EXPECT_EQ(value(1, 1).toString(), "31");
  EXPECT_EQ(value(1, 2).toString(), local_text(1784790000));
  EXPECT_EQ(value(2, 0).toLongLong(), 555);
  EXPECT_FALSE(value(3, 2).isValid());  // no employee: the dialog says "WB не передал"
  EXPECT_EQ(value(4, 0).toString(), "Долго, Грубо");
  EXPECT_EQ(review_details_title(feedback), QStringLiteral("Отзыв 2.9 / 5 \u00B7 23.07.2026 10:00"));

  // A zero rating is shown in the section but as a dash in the title, and a reason list with
  // nothing but blanks gives no section.
  const Json sparse = record(R"({"rating":0,"created_at":1784790000,"reasons_text":["",{"name":""}]})");
  const std::vector<ReviewSection> few = _review_detail_sections(sparse);
  ASSERT_EQ(few.size(), 2u);  // no goods, no reason
  EXPECT_EQ(few[0].rows[1].second.toString(), "0/5");
  EXPECT_EQ(review_details_title(sparse), QStringLiteral("Отзыв - / 5 \u00B7 -"));  // the title reads rate_dt only

  // The three ids differ by one so that swapped members would show. A double could not tell them
  // apart: all three would round to 2^64.
  const Json unsigned_ids = record(R"({"stars":1,"user_id":18446744073709551615,"employee_id":18446744073709551614,
      "goods":[{"shk_id":18446744073709551613}]})");
  const std::vector<ReviewSection> shown = _review_detail_sections(unsigned_ids);
  EXPECT_EQ(shown[1].rows[0].second.toString(), "18446744073709551615");
  EXPECT_EQ(shown[1].rows[1].second.toString(), "18446744073709551614");
  EXPECT_EQ(shown[2].rows[0].second.toString(), "18446744073709551613");
}

TEST_F(Shaping, ReasonTexts) {
  struct Case {
    Json value;
    QString text;
  };
  // Nested lists are flattened and joined with commas, leaving out blanks and nulls; a dash
  // appears when nothing is left. A lone object without a member that can serve as its text also
  // gives a dash.
  const Case cases[] = {
      {nullptr, "-"},
      {"", "-"},
      {"Опоздание", "Опоздание"},
      {Json::object({{"text", "Грубость"}}), "Грубость"},
      {Json::object({{"other", "x"}}), "-"},
      {Json::array({"a", Json::object({{"title", "b"}}), "", nullptr}), "a, b"},
      {Json::array({"", Json::object()}), "-"},
      {Json::array({"a", Json::array({"b", Json::object({{"name", "c"}})}), Json::array({"", Json::array()})}),
       "a, b, c"},
      {42, "42"},
  };
  for (const Case& c : cases) EXPECT_EQ(_reason_text(&c.value), c.text) << c.value.dump();
}

TEST_F(Shaping, ModelSortsTheDateColumnByTheHiddenTime) {
  // Across a change of month, day-first texts order 01.08 before 31.07 and 30.07; the hidden
  // time orders them truly.
  const double now = 1785585600;  // 2026-08-01 12:00:00 UTC
  // All three lie within 48 hours of now, the oldest being 38 hours old, so the selection drops
  // none.
  const std::vector<Json> feedbacks = {
      record(R"({"id":"a","stars":1,"rate_dt":"2026-07-31T10:00:00Z","comment":"b"})"),
      record(R"({"id":"b","stars":1,"rate_dt":"2026-08-01T09:00:00Z","comment":"a"})"),
      record(R"({"id":"c","stars":2,"rate_dt":"2026-07-30T22:00:00Z","comment":"c"})"),
  };
  ReviewsPayload payload = _prepare_feedback_payload(feedbacks, now);
  ASSERT_EQ(payload.rows.size(), 3u);
  _ReviewsTableModel model;
  // Moving the rows hands them to the model, so payload.rows must not be used below. The hidden
  // columns go along but are not part of columnCount().
  model.update_payload(std::move(payload.rows), review_headers(), {}, true);
  EXPECT_EQ(model.columnCount(), 6);
  const auto order = [&] {
    QStringList ids;
    for (int r = 0; r < model.rowCount(); ++r) {
      ids << json_text(std::get<data::FeedbackRecord>(model.get_full_text(r, FEEDBACK_COLUMN)).json->at("id"));
    }
    return ids.join(',');
  };
  EXPECT_EQ(order(), "b,a,c");
  const auto shown_dates = [&] {
    QStringList dates;
    for (int r = 0; r < model.rowCount(); ++r) dates << model.index(r, 0).data().toString();
    return dates.join(',');
  };
  model.sort(0, Qt::AscendingOrder);
  // Sorting the shown texts would give b,c,a here, because "01.08" comes before "30.07".
  EXPECT_EQ(order(), "c,a,b");
  EXPECT_EQ(shown_dates(), "30.07.2026 22:00,31.07.2026 10:00,01.08.2026 09:00");
  model.sort(2, Qt::AscendingOrder);  // comment text
  EXPECT_EQ(order(), "b,a,c");
  model.sort(0, Qt::DescendingOrder);
  EXPECT_EQ(order(), "b,a,c");
}

}  // namespace
}  // namespace velkano::reviews
