/*
 * Runs WBReviewsApi against a scripted local HTTPS server to check phone normalising, the
 * send-code, confirm-code and list requests, and the errors that come out of them. A test sets the
 * answer for a path, makes the call, then compares the returned value or the recorded request
 * body. Failures are caught as WBReviewsApiError and examined by message, HTTP status and code; a
 * broken answer or a failed connection has no status. Input that is refused locally must leave the
 * server without a connection.
 */
#include "app/integrations/reviews/reviews_api.h"
#include "tests/support/https_test_server.h"

#include <gtest/gtest.h>

namespace velkano::reviews {
namespace {

using test_support::HttpsTestServer;
using test_support::ScriptedAnswer;

// The first part makes the client trust this server, and the callback supplies the pickpoint for
// its requests; without one they fail before any connection, as the last test shows.
backend::ServerAccess access_to(const HttpsTestServer& server) {
  return backend::ServerAccess{server.trusted(), [] {
                                 return std::optional<data::PickpointInfo>(data::PickpointInfo{77, nullptr, "ПВЗ"});
                               }};
}

WBReviewsApi api_for(const HttpsTestServer& server) {
  return WBReviewsApi(backend::BackendClient(server.base_url(), access_to(server)));
}

// Returns the error by value so that a test can check several of its parts. No exception, or one
// of another type, is recorded as a non-fatal failure and yields an error with an empty message,
// so the caller's own checks still run.
WBReviewsApiError failure_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const WBReviewsApiError& error) {
    return error;
  } catch (...) {
    ADD_FAILURE() << "another error type escaped";
    return WBReviewsApiError(QString());
  }
  ADD_FAILURE() << "the call did not fail";
  return WBReviewsApiError(QString());
}

TEST(NormalizePhone, AcceptsTheThreeCountriesInTheirUsualSpellings) {
  struct Case {
    const char* input;
    const char* digits;  // nullptr: refused
  };
  // Digits are judged by their count and prefix. Ten digits get a leading 7, and a leading 8 of
  // eleven becomes 7, so 8 701 123 45 67 gives 77011234567. Nine digits get 375, and 80 before an
  // operator code is replaced by it: 80 29 123 45 67 gives 375291234567, not a number starting
  // with 70.
  const Case cases[] = {
      {"+7 (999) 123-45-67", "79991234567"},
      {"8 999 123 45 67", "79991234567"},
      {"999 123 45 67", "79991234567"},
      {"8 701 123 45 67", "77011234567"},
      {"+7 701 123 45 67", "77011234567"},
      {"29 123 45 67", "375291234567"},
      {"80 29 123 45 67", "375291234567"},
      {"+375 29 123-45-67", "375291234567"},
      {"44 123 45 67", "375441234567"},
      {"7 495 123 45 67", nullptr},   // second digit neither 7 nor 9
      {"375 29 123 45", nullptr},     // too short
      {"380 29 123 45 67", nullptr},  // another country
      {"375 11 123 45 67", nullptr},  // no Belarusian operator
      {"", nullptr},
      {"телефон", nullptr},
      {"+7 999 123 45 67 8", nullptr},  // one digit too many
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // A null pointer marks a refusal; such an error carries neither status nor code because no
    // request was made.
    if (c.digits) {
      EXPECT_EQ(WBReviewsApi::normalize_phone(QString::fromUtf8(c.input)), QString::fromLatin1(c.digits));
      continue;
    }
    const WBReviewsApiError error = failure_of([&] { WBReviewsApi::normalize_phone(QString::fromUtf8(c.input)); });
    EXPECT_EQ(error.message(), QString::fromUtf8(PHONE_FORMAT_MESSAGE));
    EXPECT_FALSE(error.status().has_value());
    EXPECT_TRUE(error.code().isEmpty());
  }
}

TEST(ReviewsProtocol, SendCodeReadsTheChallenge) {
  struct Case {
    const char* name;
    QByteArray body;
    QString phone;
    int code_length;
  };
  // The server's phone wins over the normalised one, which is why the first case gives a different
  // number. A length that is absent, 0 or an empty text falls back to 4; numeric text may have
  // blanks around it, and 64 is the largest length accepted.
  const Case cases[] = {
      {"everything given", R"({"token":"ch-1","phone":"79990001122","code_length":6})", "79990001122", 6},
      {"no phone: normalised digits", R"({"token":"ch-1","code_length":5})", "79991234567", 5},
      {"code length absent", R"({"token":"ch-1"})", "79991234567", 4},
      {"code length 0", R"({"token":"ch-1","code_length":0})", "79991234567", 4},
      {"code length as text", R"({"token":"ch-1","code_length":" 6 "})", "79991234567", 6},
      {"code length empty text", R"({"token":"ch-1","code_length":""})", "79991234567", 4},
      {"code length a whole real number", R"({"token":"ch-1","code_length":6.0})", "79991234567", 6},
      {"code length at its bound", R"({"token":"ch-1","code_length":64})", "79991234567", 64},
  };
  HttpsTestServer server;
  const WBReviewsApi api = api_for(server);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.answer("/v1/reviews/send-code", ScriptedAnswer::json(200, c.body));
    const SentCode sent = api.send_code(QStringLiteral("8 (999) 123-45-67"), true);
    EXPECT_EQ(sent.token, "ch-1");
    EXPECT_EQ(sent.phone, c.phone);
    EXPECT_EQ(sent.code_length, c.code_length);
  }
  EXPECT_EQ(server.requests_to("/v1/reviews/send-code").at(0).body, R"({"phone":"79991234567","resend":true})");
}

// A length is judged in the type it came in, before it is made an int of: none of these has one.
TEST(ReviewsProtocol, CodeLengthsOutOfRangeAreABrokenAnswer) {
  // Converting 1e300 or a NaN straight to int would be undefined behaviour, so the range has to be
  // checked first. A length of 0 means the default of 4, as the test above shows, while -1 is
  // refused.
  const struct {
    const char* name;
    const char* value;
  } cases[] = {
      {"1e300", "1e300"},
      {"-1", "-1"},
      {"a fraction", "4.5"},
      {"2^64-1", "18446744073709551615"},
      {"an integer past 2^64", "99999999999999999999999"},
      {"one past the bound", "65"},
      {"the text 1e300", R"("1e300")"},
      {"the text NaN", R"("NaN")"},
      {"the text -Infinity", R"("-Infinity")"},
      {"a text past 2^64", R"("99999999999999999999999")"},
      {"a list", "[6]"},
  };
  HttpsTestServer server;
  const WBReviewsApi api = api_for(server);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The value is pasted into the JSON as it stands: bare 1e300 is a number, while the quoted
    // entries reach the parser as text.
    server.answer("/v1/reviews/send-code",
                  ScriptedAnswer::json(200, QByteArray(R"({"token":"t","code_length":)") + c.value + "}"));
    const WBReviewsApiError error = failure_of([&] { api.send_code(QStringLiteral("+79991234567")); });
    EXPECT_EQ(error.message(), QStringLiteral("Сервер вернул повреждённый ответ"));
    EXPECT_FALSE(error.status().has_value());
  }
}

TEST(ReviewsProtocol, RefusedPhoneSendsNothing) {
  HttpsTestServer server;
  const WBReviewsApiError error = failure_of([&] { api_for(server).send_code(QStringLiteral("12345")); });
  EXPECT_EQ(error.message(), QString::fromUtf8(PHONE_FORMAT_MESSAGE));
  EXPECT_EQ(server.connection_count(), 0);
}

TEST(ReviewsProtocol, IncompleteAnswersBecomeTheirMessages) {
  struct Case {
    const char* name;
    const char* path;
    QByteArray body;
    const char* message;
  };
  // A well-formed answer without its token gets the message of its step, while a wrong type gets
  // the one for a broken answer. An empty confirm body counts as a missing access token, not as
  // broken.
  const Case cases[] = {
      {"send without token", "/v1/reviews/send-code", R"({"phone":"79990001122"})", NO_CHALLENGE_MESSAGE},
      {"send with empty token", "/v1/reviews/send-code", R"({"token":""})", NO_CHALLENGE_MESSAGE},
      {"send answer not an object", "/v1/reviews/send-code", R"(["token"])", "Сервер вернул повреждённый ответ"},
      {"send with a code length of letters", "/v1/reviews/send-code", R"({"token":"t","code_length":"six"})",
       "Сервер вернул повреждённый ответ"},
      {"confirm without access token", "/v1/reviews/confirm-code", R"({"refresh_token":"r"})", CODE_REFUSED_MESSAGE},
      {"confirm answered empty", "/v1/reviews/confirm-code", "", CODE_REFUSED_MESSAGE},
  };
  HttpsTestServer server;
  const WBReviewsApi api = api_for(server);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.answer(QString::fromLatin1(c.path), ScriptedAnswer::json(200, c.body));
    const WBReviewsApiError error = failure_of([&] {
      // The path decides which call reads the scripted answer; the phone is a valid one, so the
      // failure has to come from the answer.
      if (QByteArray(c.path).contains("send")) {
        api.send_code(QStringLiteral("+79991234567"));
      } else {
        api.confirm_code(QStringLiteral("ch"), QStringLiteral("1234"));
      }
    });
    EXPECT_EQ(error.message(), QString::fromUtf8(c.message));
    // The HTTP exchange itself succeeded with 200, so there is no error status to report.
    EXPECT_FALSE(error.status().has_value());
  }
}

TEST(ReviewsProtocol, ConfirmAndListPassTheServersValues) {
  HttpsTestServer server;
  server.answer("/v1/reviews/confirm-code", ScriptedAnswer::json(200, R"({"access_token":"sess-1"})"));
  server.answer("/v1/reviews/list",
                ScriptedAnswer::json(200, R"({"feedbacks":[{"id":"a","stars":1,"x":{"y":[1,2]}},7,"t"],"other":1})"));
  const WBReviewsApi api = api_for(server);

  // Blanks around the typed code are trimmed before it is sent, and a missing refresh token gives
  // an empty text, not an error.
  const ConfirmedSession session = api.confirm_code(QStringLiteral("ch-1"), QStringLiteral(" 4321 "));
  EXPECT_EQ(session.access_token, "sess-1");
  EXPECT_TRUE(session.refresh_token.isEmpty());
  EXPECT_EQ(server.requests_to("/v1/reviews/confirm-code").at(0).body, R"({"challenge_id":"ch-1","code":"4321"})");

  // A session id sent as a number is its own digits, past the signed range too.
  const struct {
    QByteArray body;
    QString access_token, refresh_token;
  } numeric[] = {
      {R"({"access_token":18446744073709551615,"refresh_token":9223372036854775808})", "18446744073709551615",
       "9223372036854775808"},
      {R"({"access_token":-42,"refresh_token":7})", "-42", "7"},
  };
  // 2^64-1 and 2^63 do not fit a signed 64-bit number; the second round adds a negative and a
  // small one.
  for (const auto& c : numeric) {
    SCOPED_TRACE(c.body.toStdString());
    server.answer("/v1/reviews/confirm-code", ScriptedAnswer::json(200, c.body));
    const ConfirmedSession numbered = api.confirm_code(QStringLiteral("ch-1"), QStringLiteral("4321"));
    EXPECT_EQ(numbered.access_token, c.access_token);
    EXPECT_EQ(numbered.refresh_token, c.refresh_token);
  }

  const FeedbackList list = api.get_feedbacks(QStringLiteral("sess-1"));
  ASSERT_EQ(list.size(), 3u);  // passed on unchanged, elements that are no objects included
  EXPECT_EQ(list[0], Json::parse(R"({"id":"a","stars":1,"x":{"y":[1,2]}})"));
  EXPECT_EQ(server.requests_to("/v1/reviews/list").at(0).body, R"({"session_id":"sess-1"})");

  // An answer without a list under "feedbacks", even an empty body, means no reviews and not an
  // error.
  for (const QByteArray& body : {QByteArray(R"({"feedbacks":{"id":1}})"), QByteArray("[1,2]"), QByteArray(""),
                                 QByteArray(R"({"feedbacks":null})")}) {
    SCOPED_TRACE(body.toStdString());
    server.answer("/v1/reviews/list", ScriptedAnswer::json(200, body));
    EXPECT_TRUE(api.get_feedbacks(QStringLiteral("s")).empty());
  }
}

TEST(ReviewsProtocol, ServerFailuresKeepStatusAndCode) {
  // Both answers are 401 and differ in the error-code header. WB_SESSION_EXPIRED makes
  // session_expired() true and WB_REFRESH_FAILED does not, so a failed refresh is not taken for
  // the end of the session.
  ScriptedAnswer expired = ScriptedAnswer::json(401, R"({"detail":"Сессия истекла"})");
  expired.headers.push_back({"X-VLK-Error-Code", "WB_SESSION_EXPIRED"});
  ScriptedAnswer other401 = ScriptedAnswer::json(401, R"({"detail":"Нужно обновить"})");
  other401.headers.push_back({"X-VLK-Error-Code", "WB_REFRESH_FAILED"});
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    QString message;
    std::optional<int> status;
    QString code;
    bool expired;
  };
  // The text is taken from "detail" or "message"; with neither, it is made from the status, as for
  // the bare 500. HTML under a 200 is a broken answer, without status.
  const Case cases[] = {
      {"expired session", expired, QStringLiteral("Сессия истекла"), 401, "WB_SESSION_EXPIRED", true},
      {"another 401", other401, QStringLiteral("Нужно обновить"), 401, "WB_REFRESH_FAILED", false},
      {"refused access", ScriptedAnswer::json(403, R"({"message":"Нет доступа к ПВЗ"})"),
       QStringLiteral("Нет доступа к ПВЗ"), 403, "", false},
      {"bare 500", ScriptedAnswer::json(500, ""), QStringLiteral("Сервер вернул ошибку 500"), 500, "", false},
      {"broken answer", ScriptedAnswer::with_body(200, "text/html", "<html>"),
       QStringLiteral("Сервер вернул повреждённый ответ"), std::nullopt, "", false},
  };
  HttpsTestServer server;
  const WBReviewsApi api = api_for(server);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.answer("/v1/reviews/list", c.answer);
    const WBReviewsApiError error = failure_of([&] { api.get_feedbacks(QStringLiteral("s")); });
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(error.status(), c.status);
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.session_expired(), c.expired);
  }
}

TEST(ReviewsProtocol, UnreachableServerAndMissingPickpoint) {
  // Nothing listens on this port, so the connection fails. A pickpoint is given here so that the
  // client gets as far as connecting.
  const WBReviewsApi refused(backend::BackendClient(
      QStringLiteral("https://127.0.0.1:%1").arg(test_support::unused_loopback_port()),
      backend::ServerAccess{{}, [] {
                              return std::optional<data::PickpointInfo>(data::PickpointInfo{1, nullptr, ""});
                            }}));
  const WBReviewsApiError unreachable = failure_of([&] { refused.get_feedbacks(QStringLiteral("s")); });
  EXPECT_TRUE(unreachable.message().startsWith(QStringLiteral("Не удалось подключиться к серверу: ")))
      << unreachable.what();
  EXPECT_FALSE(unreachable.status().has_value());

  HttpsTestServer server;
  // The callback returns an empty optional. The 403 does not come from the server, as the
  // connection count of 0 proves.
  const WBReviewsApi no_point(backend::BackendClient(
      server.base_url(), backend::ServerAccess{server.trusted(), [] { return std::optional<data::PickpointInfo>(); }}));
  const WBReviewsApiError missing =
      failure_of([&] { no_point.confirm_code(QStringLiteral("c"), QStringLiteral("1")); });
  EXPECT_EQ(missing.status(), 403);
  EXPECT_EQ(server.connection_count(), 0);
}

}  // namespace
}  // namespace velkano::reviews
