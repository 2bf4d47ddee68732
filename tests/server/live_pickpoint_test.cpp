#include "app/integrations/backend/client.h"
#include "tests/support/deep_json.h"
#include "tests/support/fixture_db.h"
#include "tests/support/https_test_server.h"
#include "tests/support/live_db.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

// The pickup point's id read from the live RU Zadar database, as the program runs.
namespace velkano::backend {
namespace {

using test_support::FixtureDb;
using test_support::HttpsTestServer;
using test_support::LiveDbFolder;
using test_support::ScriptedAnswer;

class LivePickpoint : public ::testing::Test {
 protected:
  void SetUp() override { server.answer("/v1/reviews/list", ScriptedAnswer::json(200, "{}")); }

  // The request's outcome: the id it sent, or the error's message.
  QString request() {
    const BackendClient client(server.base_url(), ServerAccess{server.trusted(), {}});
    const std::size_t before = server.requests().size();
    try {
      client.reviews_list("s");
    } catch (const BackendApiError& error) {
      EXPECT_EQ(error.status(), 403);
      EXPECT_EQ(server.requests().size(), before);
      return error.message();
    }
    return QString::fromUtf8(server.requests().back().header("X-VLK-Pickpoint-ID"));
  }

  LiveDbFolder live;
  HttpsTestServer server;
};

TEST_F(LivePickpoint, IdComesFromThePickDudovRecord) {
  const QString missing = QString::fromUtf8(PICKPOINT_MISSING_MESSAGE);
  const QString invalid = QString::fromUtf8(PICKPOINT_INVALID_MESSAGE);
  const struct {
    const char* name;
    std::optional<QString> record;
    bool wrapped;
    QString outcome;
  } cases[] = {
      {"external id empty: the id", R"({"id": 123, "external_id": "", "name": "ПВЗ"})", false, "123"},
      {"external id before id", R"({"id": 123, "external_id": 98765, "name": "ПВЗ"})", false, "98765"},
      {"stored as a JSON string", R"({"id": 5, "external_id": "  4242 "})", true, "4242"},
      {"an id with a letter", R"({"id": "12a"})", false, invalid},
      {"no id", R"({"name": "ПВЗ"})", false, missing},
      {"no record", std::nullopt, false, missing},
      // Read for every request: nested far too deep, it is no record, and the program stays up.
      {"a deep id", test_support::with_deep_array(R"({"id": )", "}"), false, missing},
      {"a deep name beside the id", test_support::with_deep_array(R"({"id": 5, "name": )", "}"), false, missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      FixtureDb fixture(live.live_path());
      if (c.record) fixture.set_pickpoint(*c.record, c.wrapped);
    }
    EXPECT_EQ(request(), c.outcome);
  }
}

TEST_F(LivePickpoint, BusyDatabaseSendsNothing) {
  {
    FixtureDb fixture(live.live_path());
    fixture.set_pickpoint(R"({"id": 123})");
  }
  test_support::HeldWrite writing(live.live_path());
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(request(), QString::fromUtf8(PICKPOINT_MISSING_MESSAGE));
  EXPECT_GE(clock.elapsed(), 140);  // the opener waited for RU Zadar before giving up
  EXPECT_EQ(server.connection_count(), 0);
}

}  // namespace
}  // namespace velkano::backend
