// The time limits of the server roads: the request to the maker's server (20 s), the update
// check (4 s) and the installer download (180 s between pieces). A limit never ends a wait early:
// an answer well inside it is taken, and one past it is refused with "Сервер не ответил вовремя"
// no sooner than the limit (a coarse timer, which may end up to 5 % early, fails that bound).
// Only lower bounds are asserted, so a slow machine cannot fail them. Each road takes its limit
// as an argument; the test gives every road the server's 20 s.
#include "app/integrations/backend/client.h"
#include "app/services/update_check.h"
#include "tests/server/update_fixtures.h"
#include "tests/support/https_test_server.h"
#include "tests/support/test_env.h"

#include <QCryptographicHash>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>

namespace velkano {
namespace {

using test_support::HttpsTestServer;
using test_support::ScriptedAnswer;

const QString kTimedOut = QString::fromUtf8(backend::ANSWER_TIMEOUT_MESSAGE);

constexpr double kLimitSeconds = 20.0;

struct Road {
  // Serves the road's answer after `delay_ms`.
  std::function<void(HttpsTestServer&, int delay_ms)> serve;
  // Runs the road against the server with the shortened limit: empty when the answer was taken,
  // else the message of the error.
  std::function<QString(HttpsTestServer&)> run;
};

// Serves each case from a fresh server and checks what the road made of the answer.
void expect_the_limit_holds(const Road& road) {
  struct Case {
    const char* name;
    double fraction;  // of the limit, after the request arrived
    bool taken;
  };
  for (const Case& c : {Case{"well inside the limit", 0.5, true}, Case{"past the limit", 1.5, false}}) {
    SCOPED_TRACE(c.name);
    HttpsTestServer server;
    road.serve(server, static_cast<int>(c.fraction * kLimitSeconds * 1000.0));
    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(road.run(server), c.taken ? QString() : kTimedOut);
    if (!c.taken) {
      EXPECT_GE(waited.elapsed(), static_cast<qint64>(kLimitSeconds * 1000.0)) << "the limit ended early";
    }
  }
}

TEST(TimeLimits, TheStatedFiguresAreTheDefaults) {
  EXPECT_EQ(backend::DEFAULT_TIMEOUT_SECONDS, 20.0);
  EXPECT_EQ(update_check::CHECK_TIMEOUT_SECONDS, 4.0);
  EXPECT_EQ(update_check::DOWNLOAD_TIMEOUT_SECONDS, 180.0);
}

TEST(TimeLimits, ServerRequestKeepsItsLimit) {
  Road road;
  road.serve = [](HttpsTestServer& server, int delay_ms) {
    ScriptedAnswer answer = ScriptedAnswer::json(200, R"({"ok":1})");
    answer.delay_ms = delay_ms;
    server.answer("/v1/x", answer);
  };
  road.run = [](HttpsTestServer& server) {
    const backend::PickpointReader reader = [] {
      return std::optional<data::PickpointInfo>(data::PickpointInfo{123, nullptr, "ПВЗ"});
    };
    try {
      backend::_json_request(server.base_url(), "POST", "/v1/x", backend::Json::object(), kLimitSeconds,
                             backend::ServerAccess{server.trusted(), reader});
    } catch (const backend::BackendApiError& error) {
      return error.message();
    }
    return QString();
  };
  expect_the_limit_holds(road);
}

TEST(TimeLimits, UpdateCheckKeepsItsLimit) {
  const test_support::TestSigningKey key;
  Road road;
  road.serve = [&key](HttpsTestServer& server, int delay_ms) {
    test_support::set_env("VLK_SERVER_URL", server.base_url());
    const QByteArray manifest =
        QByteArray::fromStdString(update_check::signed_manifest(update_check::offer_fields(), key).dump());
    ScriptedAnswer answer = ScriptedAnswer::json(200, manifest);
    answer.delay_ms = delay_ms;
    server.answer("/v1/client/update", answer);
  };
  road.run = [&key](HttpsTestServer& server) {
    try {
      if (!update_check::fetch_available_update(kLimitSeconds, {server.trusted(), key.public_key_b64url()})) {
        return QStringLiteral("(no offer)");
      }
    } catch (const update_check::UpdateError& error) {
      return error.message();
    }
    return QString();
  };
  expect_the_limit_holds(road);
}

TEST(TimeLimits, DownloadKeepsItsLimit) {
  test_support::set_env("LOCALAPPDATA", test_support::test_home() + "/local");
  QByteArray installer("MZ");
  installer += QByteArray(4094, 'x');
  const QString digest = QString::fromLatin1(QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex());
  Road road;
  road.serve = [&](HttpsTestServer& server, int delay_ms) {
    ScriptedAnswer answer = ScriptedAnswer::with_body(200, "application/octet-stream", installer);
    answer.delay_ms = delay_ms;
    server.answer("/setup.exe", answer);
  };
  road.run = [&](HttpsTestServer& server) {
    const update_check::UpdateInfo info{"0.0.13", "0.0.14", server.url("/setup.exe"), digest, installer.size()};
    try {
      update_check::download_verified_update(info, kLimitSeconds, {}, {server.trusted(), {}});
    } catch (const update_check::UpdateError& error) {
      return error.message();
    }
    return QString();
  };
  expect_the_limit_holds(road);
}

}  // namespace
}  // namespace velkano
