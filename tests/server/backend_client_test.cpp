/*
 * Exercises the server client against local HTTPS servers with scripted answers: what goes over
 * the wire, how answers and failures come back, and how the server address is chosen. A typical
 * test scripts an answer for a path, sends a request through BackendClient or directly through
 * _json_request, and then inspects what the server recorded. ServerAccess carries the trusted
 * certificates and the reader for the pickup point id, so a test can change either one alone.
 * Failures arrive as BackendApiError, whose status is empty when the trouble is not an error
 * status from the server. Connection counts matter as much as results, since they show what was
 * retried and what was never sent.
 */
#include "app/config/config.h"
#include "app/integrations/backend/client.h"
#include "app/data/json_limits.h"
#include "app/integrations/backend/http_exchange.h"
#include "tests/server/json_answers.h"
#include "tests/support/deep_json.h"
#include "tests/support/https_test_server.h"
#include "tests/support/test_env.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QThreadPool>

#include <mutex>

#include <gtest/gtest.h>

namespace velkano::backend {
namespace {

using test_support::HttpsTestServer;
using test_support::padded_json;
using test_support::ScriptedAnswer;
using test_support::with_deep_array;

// The ids are JSON values, so a test can pass text, numbers or null. The lambda captures copies,
// which lets the reader outlive this call and give the same record each time.
PickpointReader pickpoint(nlohmann::json id, nlohmann::json external_id = nullptr) {
  return [=] { return std::optional<data::PickpointInfo>(data::PickpointInfo{id, external_id, "ПВЗ"}); };
}

// Trusts the certificates of this one server, so a test that wants a failed handshake has to build
// its ServerAccess by hand.
ServerAccess access_to(const HttpsTestServer& server, PickpointReader reader = pickpoint(123)) {
  return ServerAccess{server.trusted(), std::move(reader)};
}

// What a failing request threw.
BackendApiError failure_of(const std::function<void()>& request) {
  // Only BackendApiError is caught. Another exception type passes through and fails the test as an
  // unexpected one.
  try {
    request();
  } catch (const BackendApiError& error) {
    return error;
  }
  // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
  // and an empty error is returned; the caller's comparisons then still run.
  ADD_FAILURE() << "the request did not fail";
  return BackendApiError(QString());
}

TEST(BackendRequest, SendsTheFixedHeadersAndACompactBody) {
  HttpsTestServer server;
  server.answer("/v1/reviews/send-code", ScriptedAnswer::json(200, R"({"token":"t-1","code_length":6})"));
  const BackendClient client(server.base_url(), access_to(server));

  const Json answer = client.reviews_send_code("79990001122");

  EXPECT_EQ(answer, Json::parse(R"({"token":"t-1","code_length":6})"));
  const auto requests = server.requests_to("/v1/reviews/send-code");
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.header("User-Agent"), "Velkano/0.0.13");
  EXPECT_EQ(r.header("X-VLK-Protocol"), "6");
  EXPECT_EQ(r.header("X-VLK-Pickpoint-ID"), "123");
  EXPECT_EQ(r.header("Accept"), "application/json");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  // Compared as text and not as parsed JSON, so added spaces or another key order would fail.
  EXPECT_EQ(r.body, R"({"phone":"79990001122","resend":false})");
}

TEST(BackendRequest, CyrillicTextTravelsAsUtf8NotEscapes) {
  HttpsTestServer server;
  server.answer("/v1/reviews/confirm-code", ScriptedAnswer::json(200, R"({"access_token":"s"})"));
  const BackendClient client(server.base_url(), access_to(server));

  client.reviews_confirm_code(QStringLiteral("вызов-1"), QStringLiteral("  4321 \n"));

  const auto requests = server.requests_to("/v1/reviews/confirm-code");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, QByteArray(R"({"challenge_id":"вызов-1","code":"4321"})"));
}

TEST(BackendRequest, ReviewCallsNameTheirSession) {
  HttpsTestServer server;
  server.answer("/v1/reviews/list", ScriptedAnswer::json(200, R"({"feedbacks":[]})"));
  server.answer("/v1/reviews/logout", ScriptedAnswer::json(200, ""));
  const BackendClient client(server.base_url(), access_to(server));

  client.reviews_list("s-9");
  // An empty body with status 200 counts as an empty object.
  EXPECT_EQ(client.reviews_logout("s-9"), Json::object());
  // Without a session there is nothing to log out of, so the client answers by itself. The count
  // of two below, one list and one logout, proves that this call sent nothing.
  EXPECT_EQ(client.reviews_logout(""), Json::parse(R"({"ok":true})"));

  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests_to("/v1/reviews/list").at(0).body, R"({"session_id":"s-9"})");
  EXPECT_EQ(server.requests_to("/v1/reviews/logout").at(0).body, R"({"session_id":"s-9"})");
}

TEST(BackendRequest, BaseUrlPathIsKeptBeforeTheRequestPath) {
  HttpsTestServer server;
  server.answer("/api/v1/reviews/list", ScriptedAnswer::json(200, "{}"));
  // The base ends in a slash and the request path begins with one; joining them must give
  // /api/v1/reviews/list without a double slash.
  const BackendClient client(server.base_url() + "/api/", access_to(server));
  client.reviews_list("s");
  EXPECT_EQ(server.requests_to("/api/v1/reviews/list").size(), 1u);
}

// ---- Pickup point id ----------------------------------------------------------------------------

TEST(PickpointId, IdTextFromTheRecord) {
  // Exactly the longest id accepted; the row with one more digit is refused.
  const QString digits64(64, QLatin1Char('7'));
  struct Case {
    const char* name;
    PickpointReader reader;
    QString id;           // expected, when accepted
    const char* message;  // expected, when refused
  };
  // An external id that is empty, 0 or null gives way to the plain id: (55, 0) yields "55", while
  // (123, "456") yields "456". The chosen value is turned into text and trimmed. Blank text counts
  // as missing, whereas text with anything but ASCII digits, or too many of them, counts as
  // invalid, and the two carry different messages. A reader that throws is treated like one
  // without a record.
  const Case cases[] = {
      {"external id empty: the id", pickpoint(123, ""), "123", nullptr},
      {"external id wins", pickpoint(123, "456"), "456", nullptr},
      {"numeric external id", pickpoint(1, 789), "789", nullptr},
      {"external id 0 is falsy", pickpoint(55, 0), "55", nullptr},
      {"id trimmed", pickpoint(" 42 "), "42", nullptr},
      {"64 digits", pickpoint(digits64.toStdString()), digits64, nullptr},
      {"65 digits", pickpoint((digits64 + "1").toStdString()), {}, PICKPOINT_INVALID_MESSAGE},
      {"a letter", pickpoint("12a"), {}, PICKPOINT_INVALID_MESSAGE},
      {"non-ASCII digits", pickpoint("١٢٣"), {}, PICKPOINT_INVALID_MESSAGE},
      {"a fraction", pickpoint(12.5), {}, PICKPOINT_INVALID_MESSAGE},
      {"blank id", pickpoint("  "), {}, PICKPOINT_MISSING_MESSAGE},
      {"no id at all", pickpoint(nullptr), {}, PICKPOINT_MISSING_MESSAGE},
      {"no record", [] { return std::optional<data::PickpointInfo>(); }, {}, PICKPOINT_MISSING_MESSAGE},
      {"reader failed",
       []() -> std::optional<data::PickpointInfo> { throw std::runtime_error("database is busy"); },
       {},
       PICKPOINT_MISSING_MESSAGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null message marks a row whose id is accepted.
    if (!c.message) {
      EXPECT_EQ(current_pickpoint_id(c.reader), c.id);
      continue;
    }
    const BackendApiError error = failure_of([&] { current_pickpoint_id(c.reader); });
    EXPECT_EQ(error.message(), QString::fromUtf8(c.message));
    // This 403 is made on the client's side, as no server takes part in this test.
    EXPECT_EQ(error.status(), 403);
  }
}

TEST(PickpointId, UnreadableIdSendsNothing) {
  HttpsTestServer server;
  server.answer("/v1/reviews/list", ScriptedAnswer::json(200, "{}"));
  // One reader has no record and the other an invalid id, which covers both ways of being refused.
  for (const PickpointReader& reader :
       {PickpointReader([] { return std::optional<data::PickpointInfo>(); }), pickpoint("12a")}) {
    const BackendClient client(server.base_url(), access_to(server, reader));
    EXPECT_EQ(failure_of([&] { client.reviews_list("s"); }).status(), 403);
  }
  // Not even a connection is opened, so the id must be settled before the network is touched.
  EXPECT_EQ(server.connection_count(), 0);
  EXPECT_TRUE(server.requests().empty());
}

// ---- Failures -----------------------------------------------------------------------------------

struct ErrorCase {
  const char* name;
  ScriptedAnswer answer;
  QString message;
  // Empty for a 200 whose body is unusable: the server reported no error, so there is no error
  // status to pass on.
  std::optional<int> status;
  QString code;
};

TEST(BackendRequest, ErrorAnswersBecomeBackendApiErrors) {
  ScriptedAnswer expired = ScriptedAnswer::json(401, R"({"detail":"  Сессия WB истекла  "})");
  // The error code travels in a header, not in the body; rows without that header expect an empty
  // code.
  expired.headers.push_back({"X-VLK-Error-Code", "WB_SESSION_EXPIRED"});
  // The message is the server's own text if there is a usable one, otherwise a general sentence
  // with the status. In the 400 row detail is a list and message is blank, so error supplies the
  // text. An error body that is too deep or too long costs only its text, and the status survives.
  // The same damage in a 200 makes the whole answer broken.
  const ErrorCase cases[] = {
      {"401 with code and detail", expired, QStringLiteral("Сессия WB истекла"), 401, "WB_SESSION_EXPIRED"},
      {"502 with an HTML body", ScriptedAnswer::with_body(502, "text/html", "<html><b>Bad gateway</b></html>"),
       QStringLiteral("Сервер вернул ошибку 502"), 502, ""},
      {"blank texts skipped",
       ScriptedAnswer::json(400, R"({"detail":[{"loc":"x"}],"message":"  ","error":"плохой запрос"})"),
       QStringLiteral("плохой запрос"), 400, ""},
      {"error object without texts", ScriptedAnswer::json(500, R"({"detail":null})"),
       QStringLiteral("Сервер вернул ошибку 500"), 500, ""},
      {"200 that is not JSON", ScriptedAnswer::with_body(200, "text/html", "<html>ok</html>"),
       QStringLiteral("Сервер вернул повреждённый ответ"), std::nullopt, ""},
      // Nested far too deep or longer than the bound: broken, before anything copies it.
      {"200 nested too deep", ScriptedAnswer::json(200, with_deep_array(R"({"items": )", "}").toUtf8()),
       QStringLiteral("Сервер вернул повреждённый ответ"), std::nullopt, ""},
      {"200 with a deep member and then another key",
       ScriptedAnswer::json(200, with_deep_array(R"({"id": {"name": )", R"(}, "name": "x"})").toUtf8()),
       QStringLiteral("Сервер вернул повреждённый ответ"), std::nullopt, ""},
      {"200 longer than the bound", ScriptedAnswer::json(200, padded_json(data::MAX_JSON_ANSWER_BYTES + 1)),
       QStringLiteral("Сервер вернул повреждённый ответ"), std::nullopt, ""},
      {"error nested too deep", ScriptedAnswer::json(400, with_deep_array(R"({"x": )", R"(, "detail": "d"})").toUtf8()),
       QStringLiteral("Сервер вернул ошибку 400"), 400, ""},
      {"error longer than the bound", ScriptedAnswer::json(500, padded_json(data::MAX_JSON_ANSWER_BYTES + 1)),
       QStringLiteral("Сервер вернул ошибку 500"), 500, ""},
  };
  HttpsTestServer server;
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row scripts the same path anew before sending its request.
    server.answer("/v1/x", c.answer);
    const BackendApiError error =
        failure_of([&] { _json_request(server.base_url(), "POST", "/v1/x", Json::object(), 5, access_to(server)); });
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(error.status(), c.status);
    EXPECT_EQ(error.code(), c.code);
  }
}

TEST(BackendRequest, AnswersUpToTheBoundAreRead) {
  HttpsTestServer server;
  const QByteArray body = padded_json(data::MAX_JSON_ANSWER_BYTES);
  server.answer("/v1/x", ScriptedAnswer::json(200, body));
  const Json answer = _json_request(server.base_url(), "POST", "/v1/x", std::nullopt, 20, access_to(server));
  // The wrapper {"pad":""} takes 10 bytes, so a body of exactly the bound holds a text 10 bytes
  // shorter. One byte more is the refused case in the table above.
  EXPECT_EQ(answer.at("pad").get_ref<const std::string&>().size(), data::MAX_JSON_ANSWER_BYTES - 10);
}

TEST(BackendRequest, EndlessAnswerStopsBeingReadAtTheBound) {
  HttpsTestServer server;
  // Atomic because the server side updates it while this test's thread reads it.
  std::atomic<qint64> furthest{0};
  // 1LL << 30 is 1,073,741,824 bytes, far past the bound, so a client that read to the end before
  // checking the length would be caught.
  server.answer("/v1/x", test_support::streamed_json(200, 1LL << 30, &furthest));
  const BackendApiError error =
      failure_of([&] { _json_request(server.base_url(), "POST", "/v1/x", std::nullopt, 20, access_to(server)); });
  EXPECT_EQ(error.message(), QStringLiteral("Сервер вернул повреждённый ответ"));
  // The limit is 67,108,864 bytes, a sixteenth of the stream. It is deliberately loose, since data
  // already sent can sit in buffers after the client stops reading.
  EXPECT_LT(furthest.load(), 64LL * 1024 * 1024) << "the client read on long after the bound";
}

// The server client reads answers with nlohmann (bounded above). Qt's JSON reader is the
// program's other parser: it refuses deep texts by a nesting limit of its own, so an answer read
// through it can neither exhaust the stack when parsed nor when written again.
TEST(QtJson, DeepTextsStopAtQtsOwnNestingLimit) {
  QJsonParseError error;
  const QJsonDocument deep = QJsonDocument::fromJson(QByteArray::fromStdString(test_support::deep_array()), &error);
  EXPECT_TRUE(deep.isNull());
  EXPECT_EQ(error.error, QJsonParseError::DeepNesting);

  // The deepest text it takes is copied and written without trouble.
  const QByteArray within = QByteArray::fromStdString(test_support::deep_array(1000));
  const QJsonDocument taken = QJsonDocument::fromJson(within, &error);
  // The same error object still holds DeepNesting from the first parse, so NoError has to come
  // from this one.
  ASSERT_EQ(error.error, QJsonParseError::NoError);
  const QJsonDocument copy = taken;
  // Writing the copy back must give the very bytes that were read, so no level of nesting was
  // lost.
  EXPECT_EQ(copy.toJson(QJsonDocument::Compact), within);
}

TEST(BackendRequest, BlankAnswerIsAnEmptyObject) {
  HttpsTestServer server;
  for (const QByteArray& body : {QByteArray(), QByteArray(" \r\n\t")}) {
    server.answer("/v1/x", ScriptedAnswer::json(200, body));
    // The path comes without its leading slash here and must still reach /v1/x.
    EXPECT_EQ(_json_request(server.base_url(), "POST", "v1/x", std::nullopt, 5, access_to(server)), Json::object());
  }
  // Passing std::nullopt sends no body at all, unlike Json::object(), which is a body of its own.
  EXPECT_TRUE(server.requests_to("/v1/x").at(0).body.isEmpty());
}

TEST(BackendRequest, UndecodableBytesAreReplaced) {
  HttpsTestServer server;
  // The byte 0xFF can never occur in UTF-8, and nlohmann refuses such text. The client must
  // therefore put in the replacement character U+FFFD, bytes EF BF BD, before it parses.
  server.answer("/v1/x", ScriptedAnswer::json(200, "{\"name\":\"a\xff\"}"));
  EXPECT_EQ(_json_request(server.base_url(), "POST", "/v1/x", std::nullopt, 5, access_to(server)),
            Json::parse("{\"name\":\"a\xef\xbf\xbd\"}"));
}

TEST(BackendRequest, ManyRequestsAtOnceOnPoolThreads) {
  HttpsTestServer server;
  for (int i = 0; i < 6; ++i) {
    ScriptedAnswer slow = ScriptedAnswer::json(200, QByteArray("{\"n\":") + QByteArray::number(i) + "}");
    // Holding each answer back for 100 ms makes the six requests overlap instead of finishing one
    // by one.
    slow.delay_ms = 100;
    server.answer(QStringLiteral("/v1/n%1").arg(i), slow);
  }
  QThreadPool pool;
  // One thread for each request, so none waits for another to end.
  pool.setMaxThreadCount(6);
  std::mutex mutex;
  std::vector<int> answers;
  for (int i = 0; i < 6; ++i) {
    pool.start([&, i] {
      const Json answer = _json_request(server.base_url(), "POST", QStringLiteral("/v1/n%1").arg(i), Json::object(), 10,
                                        access_to(server));
      // The pool threads share one vector, and push_back from several at once would be a data
      // race.
      std::lock_guard lock(mutex);
      answers.push_back(answer.at("n").get<int>());
    });
  }
  // The tasks hold references to locals of this test, so they must end before it goes on. After
  // this the vector can be read without the lock.
  pool.waitForDone();
  // The order in which the threads finish is not fixed.
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  // Six requests use six connections, so none of them was repeated.
  EXPECT_EQ(server.connection_count(), 6);
}

TEST(BackendRequest, NoConnectionGivesTheConnectMessageWithoutStatus) {
  const QString prefix = QString::fromUtf8(CONNECT_FAILED_PREFIX);
  // Nothing listens on this port, so the attempt fails before any handshake and the empty
  // certificate list given below plays no part.
  const QString refused = QStringLiteral("https://127.0.0.1:%1").arg(test_support::unused_loopback_port());
  const BackendApiError error = failure_of([&] {
    _json_request(refused, "POST", "/v1/x", Json::object(), 5, ServerAccess{{}, pickpoint(1)});
  });
  EXPECT_TRUE(error.message().startsWith(prefix)) << error.message().toStdString();
  // Something must follow the prefix, so the user is told a cause as well.
  EXPECT_GT(error.message().size(), prefix.size());
  EXPECT_EQ(error.status(), std::nullopt);

  HttpsTestServer server;
  ScriptedAnswer drop;
  // Here the connection is made and then lost without an answer. It is reported in the same way as
  // one that was never made.
  drop.drop = true;
  server.answer("/v1/x", drop);
  const BackendApiError dropped =
      failure_of([&] { _json_request(server.base_url(), "POST", "/v1/x", Json::object(), 5, access_to(server)); });
  EXPECT_TRUE(dropped.message().startsWith(prefix)) << dropped.message().toStdString();
  EXPECT_EQ(dropped.status(), std::nullopt);
}

TEST(BackendRequest, SilentServerTimesOut) {
  HttpsTestServer server;
  ScriptedAnswer silent;
  silent.silent = true;
  server.answer("/v1/x", silent);
  // The time-out is 3 seconds, which is also about how long this test takes.
  const BackendApiError error =
      failure_of([&] { _json_request(server.base_url(), "POST", "/v1/x", Json::object(), 3, access_to(server)); });
  EXPECT_EQ(error.message(), QStringLiteral("Сервер не ответил вовремя"));
  EXPECT_EQ(error.status(), std::nullopt);
  // The request arrived once: a time-out is not retried, since the server may already have acted
  // on it.
  EXPECT_EQ(server.requests_to("/v1/x").size(), 1u);
}

TEST(BackendRequest, SlowAnswerWithinTheTimeOutArrives) {
  HttpsTestServer server;
  ScriptedAnswer slow = ScriptedAnswer::json(200, R"({"ok":1})");
  // 150 ms is well inside the 5 seconds allowed, so a delay alone must not count as a failure.
  slow.delay_ms = 150;
  server.answer("/v1/x", slow);
  EXPECT_EQ(_json_request(server.base_url(), "POST", "/v1/x", Json::object(), 5, access_to(server)),
            Json::parse(R"({"ok":1})"));
}

TEST(BackendRequest, UntrustedCertificateIsRetriedOnceThenRefused) {
  HttpsTestServer server;  // its own authority
  server.answer("/v1/x", ScriptedAnswer::json(200, "{}"));
  // The client is told to trust this authority and not the server's own, so each handshake must
  // fail on the certificate.
  const test_support::TestPki stranger = test_support::make_test_pki("Another Authority");

  QElapsedTimer clock;
  clock.start();
  const BackendApiError error = failure_of([&] {
    _json_request(server.base_url(), "POST", "/v1/x", Json::object(), 5, {stranger.trusted(), pickpoint(1)});
  });

  EXPECT_TRUE(error.message().startsWith(QString::fromUtf8(CONNECT_FAILED_PREFIX))) << error.message().toStdString();
  EXPECT_EQ(error.status(), std::nullopt);
  EXPECT_GE(clock.elapsed(), 170);  // the pause before the one retry
  // The client can give up before the server has noticed the failed handshake, so the test waits
  // for both before it counts.
  EXPECT_TRUE(server.wait_for_failed_handshakes(2));
  EXPECT_EQ(server.connection_count(), 2);
  // The handshake fails before any HTTP is sent, so the pickup point id never went out.
  EXPECT_TRUE(server.requests().empty());
}

TEST(BackendRequest, FailedHandshakeThenWorkingServerSucceeds) {
  // Only the first handshake is broken. The single retry then succeeds, which makes two
  // connections for one answer.
  HttpsTestServer server(HttpsTestServer::Options{.broken_handshakes = 1});
  server.answer("/v1/x", ScriptedAnswer::json(200, R"({"ok":true})"));
  EXPECT_EQ(_json_request(server.base_url(), "POST", "/v1/x", Json::object(), 5, access_to(server)),
            Json::parse(R"({"ok":true})"));
  EXPECT_EQ(server.connection_count(), 2);
}

TEST(BackendRequest, PlainHttpOnlyToThisComputer) {
  HttpsTestServer plain(HttpsTestServer::Options{.tls = false});
  plain.answer("/v1/x", ScriptedAnswer::json(200, R"({"ok":true})"));
  // The trust list is empty because plain HTTP checks no certificate; the loopback address alone
  // makes this permitted.
  EXPECT_EQ(_json_request(plain.base_url(), "POST", "/v1/x", Json::object(), 5, ServerAccess{{}, pickpoint(1)}),
            Json::parse(R"({"ok":true})"));

  const QString expected = QString::fromUtf8(CONNECT_FAILED_PREFIX) + QString::fromUtf8(PLAIN_HTTP_CAUSE);
  // A public name and a private network address are both refused, as neither is this computer. The
  // last address is on this computer but has the wrong scheme.
  for (const char* url : {"http://api.example.org", "http://10.0.0.1:8080", "ftp://127.0.0.1"}) {
    SCOPED_TRACE(url);
    const BackendApiError error = failure_of([&] {
      _json_request(url, "POST", "/v1/x", Json::object(), 5, ServerAccess{{}, pickpoint(1)});
    });
    EXPECT_EQ(error.message(), expected);
    EXPECT_EQ(error.status(), std::nullopt);
  }
}

// A server that sends the request on: the session and the pickup point's id stay with the server
// that was asked, and the caller is told why nothing came.
TEST(BackendRequest, RedirectsNeverLeaveTheServer) {
  const test_support::TestPki pki = test_support::make_test_pki();
  // Both servers share one authority, so a refused redirect cannot be put down to an untrusted
  // certificate.
  HttpsTestServer asked(HttpsTestServer::Options{.pki = pki});
  HttpsTestServer elsewhere(HttpsTestServer::Options{.pki = pki});  // trusted just as much
  elsewhere.answer("/v1/reviews/list", ScriptedAnswer::json(200, R"({"feedbacks":[{"id":"чужой"}]})"));
  asked.answer("/v1/moved/list", ScriptedAnswer::json(200, R"({"feedbacks":[{"id":"свой"}]})"));
  const BackendClient client(asked.base_url(), access_to(asked));
  // Builds an answer with only a status and a Location header, which may be a full address or just
  // a path.
  const auto redirect = [](int status, const QString& target) {
    ScriptedAnswer answer;
    answer.status = status;
    answer.headers = {{"Location", target.toUtf8()}};
    return answer;
  };

  // All five redirect statuses are tried, because HTTP clients treat them differently: some keep
  // the method and body, others may switch to GET.
  for (const int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    asked.answer("/v1/reviews/list", redirect(status, elsewhere.url("/v1/reviews/list")));
    const BackendApiError error = failure_of([&] { client.reviews_list("сессия-1"); });
    EXPECT_EQ(error.message(), QString::fromUtf8(REDIRECT_REFUSED_MESSAGE));
    EXPECT_EQ(error.status(), std::nullopt);
  }
  // One request for each status, so a refused redirect is not tried again.
  EXPECT_EQ(asked.requests_to("/v1/reviews/list").size(), 5u);
  EXPECT_EQ(elsewhere.connection_count(), 0);
  EXPECT_TRUE(elsewhere.requests().empty());

  // Within the same server a redirect is followed, the headers and body going along.
  asked.answer("/v1/reviews/list", redirect(307, "/v1/moved/list"));
  EXPECT_EQ(client.reviews_list("сессия-1"), Json::parse(R"({"feedbacks":[{"id":"свой"}]})"));
  // Status 307 obliges the client to repeat the same method and body, which is why both the header
  // and the session can be expected here.
  const auto moved = asked.requests_to("/v1/moved/list");
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].header("X-VLK-Pickpoint-ID"), "123");
  EXPECT_EQ(moved[0].body, QByteArray(R"({"session_id":"сессия-1"})"));
}

TEST(BackendRequest, ShippedAuthoritiesAreFound) {
  ASSERT_TRUE(QFileInfo::exists(config::resource_path("app/assets/certs/ca-bundle.pem")));
  // A missing or unreadable bundle gives an empty list through value_or and fails here, as does
  // one cut short to 50 certificates or fewer.
  EXPECT_GT(program_ca_certificates().value_or(QList<QSslCertificate>()).size(), 50);
}

TEST(BackendRequest, ProcessAccessIsTheDefault) {
  HttpsTestServer server;
  server.answer("/v1/reviews/list", ScriptedAnswer::json(200, "{}"));
  // The id 31 differs from the helper's usual 123, so the header shows that the client took the
  // access set for the process.
  set_process_server_access(access_to(server, pickpoint(31)));
  const BackendClient client(server.base_url());
  client.reviews_list("s");
  EXPECT_EQ(server.requests_to("/v1/reviews/list").at(0).header("X-VLK-Pickpoint-ID"), "31");
}

// ---- Address ------------------------------------------------------------------------------------

TEST(ApiUrl, Normalization) {
  const QString def = DEFAULT_API_URL();
  // Spaces around the address and slashes at its end are removed, and https is put in front when
  // no scheme is given. A path and the spelling of the host stay as typed. The old address leads
  // to the default even in capitals or, after mid(8) has cut off the scheme, without one.
  const struct {
    QString in;
    QString out;
  } cases[] = {
      {"", def},
      {"  api.example.org/ ", "https://api.example.org"},
      {"api.example.org///", "https://api.example.org"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"HTTPS://Api.Example.org", "HTTPS://Api.Example.org"},
      {"https://api.example.org/base/", "https://api.example.org/base"},
      {LEGACY_API_URL().toUpper() + "/", def},
      {LEGACY_API_URL().mid(8), def},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.toStdString());
    EXPECT_EQ(_normalize_api_url(c.in), c.out);
  }
}

TEST(ApiUrl, EnvironmentThenSettingThenDefault) {
  // Each step adds a stronger source and leaves the weaker ones in place. The value changes
  // between calls, so api_url looks its sources up afresh and does not keep the first result.
  EXPECT_EQ(api_url(), DEFAULT_API_URL());
  config::settings().setValue(BACKEND_URL_SETTINGS_KEY, "setting.example.org/");
  EXPECT_EQ(api_url(), "https://setting.example.org");
  test_support::set_env(SERVER_URL_ENV, "env.example.org");
  EXPECT_EQ(api_url(), "https://env.example.org");
  // An environment variable of only spaces counts as unset, so the setting stored earlier applies
  // again.
  test_support::set_env(SERVER_URL_ENV, "   ");
  EXPECT_EQ(api_url(), "https://setting.example.org");
  // An empty base address makes the client fall back to the same lookup.
  EXPECT_EQ(BackendClient(QString(), ServerAccess{}).base_url(), "https://setting.example.org");
}

}  // namespace
}  // namespace velkano::backend
