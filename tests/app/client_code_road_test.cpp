// The client-code road through the real window against the local HTTPS server: the dialog that
// opens after the veil, the per-day cache and what makes it ask again, clicks while a code is on
// its way, and a window hidden meanwhile.
#include "app/config/config.h"
#include "app/integrations/backend/client.h"
#include "app/integrations/backend/codes.h"
#include "app/integrations/backend/server_access.h"
#include "app/shell/dialogs/client_code_dialog.h"
#include "app/shell/main_window.h"
#include "app/ui/widgets/loading/loading_overlay.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "app/ui/widgets/titlebar/title_bar.h"
#include "tests/support/fixture_db.h"
#include "tests/support/gated_worker_pool.h"
#include "tests/support/https_test_server.h"
#include "tests/support/live_db.h"
#include "tests/support/recording_shell_opener.h"
#include "tests/support/shown_window.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace velkano::shell {
namespace {

using test_support::HttpsTestServer;
using test_support::ScriptedAnswer;
using test_support::wait_until;

// Paints a solid black 104×104 picture and encodes it as PNG in memory. QBuffer writes straight
// into bytes, so the array is complete once save returns.
QByteArray qr_png() {
  QImage image(104, 104, QImage::Format_RGB32);
  image.fill(Qt::black);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// The code is the same whichever client is asked for, so tests tell clients apart by the dialog's
// client label. The picture travels as base64 because raw PNG bytes cannot stand in a JSON string.
ScriptedAnswer code_answer(int delay_ms = 0) {
  ScriptedAnswer answer = ScriptedAnswer::json(
      200, R"({"encoded":"VLK_2001_A7K","message":"Код за 16.12.2026","image_png":")" + qr_png().toBase64() + R"("})");
  answer.delay_ms = delay_ms;
  return answer;
}

// What the opened dialog showed.
struct Seen {
  // An empty phone, code or missing means the dialog had no such label, or one without text.
  QString title, client, phone, code, status, missing;
  QSize card;
  bool copy_button = false;
  // Counted from just before the click until the card stands in place, so it covers the veil and
  // the slide.
  qint64 opened_after_ms = 0;
};

class ClientCodeRoad : public ::testing::Test {
 protected:
  // The database is filled and the server set up before the window is built. A failed assertion at
  // the end keeps the test body from running.
  void SetUp() override {
    test_support::pin_time_zone();
    config::set_current_theme(QStringLiteral("dark"));
    {
      // The inner scope closes this database object before the window is created.
      test_support::FixtureDb f(live.live_path());
      test_support::FixtureScale scale;
      scale.clients = 2;
      scale.issued = 2;
      f.populate(scale, 3);
    }
    config::reset_for_testing();
    test_support::set_env(backend::SERVER_URL_ENV, server.base_url());
    // The access is process-wide, and its callback gives pickup point 77 on every call, the id
    // that the header check in the cache test expects.
    backend::set_process_server_access(
        backend::ServerAccess{server.trusted(), [] {
                                return std::optional<data::PickpointInfo>(data::PickpointInfo{77, nullptr, "ПВЗ"});
                              }});
    server.answer(backend::CODES_GENERATE_PATH, code_answer());
    // The factory holds its own share of the pool state, while opener is passed as a plain pointer
    // and has to outlive the window.
    window = std::make_unique<MaterialDesignApp>(
        false, [shared = pool] { return std::make_unique<test_support::GatedWorkerPool>(shared); }, &opener);
    // The lambda reads the member at each call, so a test moves the window to another day just by
    // assigning today.
    window->set_client_code_today([this] { return today; });
    window->mark_session_unlocked();  // the PIN gate is tested on its own
    ASSERT_TRUE(test_support::show_and_open_first_section(*window));
  }
  void TearDown() override {
    // The window goes first, while the server and its access still exist. The access is then
    // emptied so that the next test does not inherit one that belongs to this test's server.
    window.reset();
    backend::set_process_server_access({});
  }

  // Idle means that no click is pending, no task or dialog is held and the veil is hidden. Tests
  // wait for all four, since a click made earlier would be ignored.
  bool road_idle() const {
    const auto& state = window->client_code_state();
    return !state.pending && !state.task && !state.pending_dialog &&
           !window->overlays().client_code_loading_overlay->isVisible();
  }
  // Only a visible dialog counts, so one that is closed but still a child of the window is not
  // mistaken for the current one.
  ClientCodeDialog* open_dialog() const {
    for (auto* d : window->findChildren<ClientCodeDialog*>()) {
      if (d->isVisible()) return d;
    }
    return nullptr;
  }
  // Clicks a client ID and returns what the dialog showed once its card had slid in.
  std::optional<Seen> click_and_look(const QString& client_id, const QString& phone = QStringLiteral("+79991234567")) {
    std::optional<Seen> seen;
    QElapsedTimer clock;
    // The watcher is armed before the click so that it is in place whenever the dialog opens. It
    // waits for the card to reach (20, 20), its resting place.
    test_support::run_when(
        window.get(),
        [&] {
          ClientCodeDialog* d = open_dialog();
          return d != nullptr && d->container()->pos() == QPoint(20, 20);
        },
        [&] {
          ClientCodeDialog* d = open_dialog();
          // The dialog is looked up afresh here. If it has gone, seen stays empty and the wait
          // below fails instead of a null pointer being read.
          if (d == nullptr) return;
          Seen s;
          s.title = d->title_bar()->title_label()->text();
          s.client = d->client_label()->text();
          s.phone = d->phone_label() ? d->phone_label()->text() : QString();
          s.code = d->code_label() ? d->code_label()->text() : QString();
          s.missing = d->missing_label() ? d->missing_label()->text() : QString();
          s.status = d->status_label()->text();
          s.card = d->container()->size();
          s.copy_button = d->copy_button() != nullptr;
          s.opened_after_ms = clock.elapsed();
          seen = s;
          // Everything is copied into seen before the dialog is closed; closing it lets the road
          // become idle.
          d->done(QDialog::Accepted);
        },
        20000);
    clock.start();
    window->_start_client_code_loading(client_id, phone);
    // A timeout is reported here without ending the helper. The caller then gets an empty
    // optional, which its own assertion catches.
    EXPECT_TRUE(wait_until([&] { return seen.has_value() && road_idle(); }, 20000));
    return seen;
  }
  // An unchanged count after a click shows that the cache answered.
  std::size_t requests() const { return server.requests_to(backend::CODES_GENERATE_PATH).size(); }

  test_support::LiveDbFolder live;
  HttpsTestServer server;
  std::shared_ptr<test_support::GatedWorkerPool::Shared> pool =
      std::make_shared<test_support::GatedWorkerPool::Shared>();
  test_support::RecordingShellOpener opener;
  QDate today{2026, 12, 16};
  std::unique_ptr<MaterialDesignApp> window;
};

TEST_F(ClientCodeRoad, TheServersCodeOpensAfterTheVeil) {
  const std::optional<Seen> seen = click_and_look(QStringLiteral("2001"));
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->title, QStringLiteral("Код клиента"));
  EXPECT_EQ(seen->client, QStringLiteral("Клиент 2001"));
  // The first four and last four characters stay and the middle is starred: +79991234567 keeps
  // +799 and 4567, and hides 9123.
  EXPECT_EQ(seen->phone, QStringLiteral("Номер телефона:  +799****4567"));
  EXPECT_EQ(seen->code, QStringLiteral("Код:  A7K")) << "the part after the last underscore";
  EXPECT_EQ(seen->status, QStringLiteral("Актуален на 16.12.2026"));
  EXPECT_EQ(seen->card, QSize(420, 535));
  EXPECT_TRUE(seen->copy_button);
  EXPECT_GE(seen->opened_after_ms, 500) << "the veil stays its minimum time";
  ASSERT_EQ(requests(), 1u);
  // The body is compared byte for byte, so key order and spacing matter too.
  EXPECT_EQ(server.requests_to(backend::CODES_GENERATE_PATH)[0].body,
            QByteArray(R"({"kind":"client","value":"2001","hashes":[]})"));
}

TEST_F(ClientCodeRoad, AFailedRequestShowsWhyAndIsNotKept) {
  server.answer(backend::CODES_GENERATE_PATH, ScriptedAnswer::json(503, R"({"detail":"Генератор недоступен"})"));
  std::optional<Seen> seen = click_and_look(QStringLiteral("2001"));
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->missing, QStringLiteral("Код на сегодня не найден"));
  EXPECT_EQ(seen->status, QStringLiteral("Генератор недоступен"));
  // Without a code the card is shorter, 285 instead of 535.
  EXPECT_EQ(seen->card, QSize(420, 285));
  EXPECT_FALSE(seen->copy_button);
  EXPECT_EQ(window->client_code_state().cache.size(), 0u);
  seen = click_and_look(QStringLiteral("2001"));
  EXPECT_EQ(requests(), 2u) << "the next click asks again";

  // A task that fails by itself.
  window->set_client_code_source(
      [](const QString&, const QString&) -> background::ClientCodePayload { throw std::runtime_error("  "); });
  // The exception's text is only two spaces, so the dialog falls back to its general message
  // rather than showing a blank status.
  seen = click_and_look(QStringLiteral("2001"));
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->status, QStringLiteral("Не удалось подготовить код"));
}

TEST_F(ClientCodeRoad, TheCacheAnswersTheSameDayFileAndStateOnly) {
  ASSERT_TRUE(click_and_look(QStringLiteral("2001")));
  ASSERT_EQ(requests(), 1u);
  std::optional<Seen> again = click_and_look(QStringLiteral("2001"));
  ASSERT_TRUE(again);
  EXPECT_EQ(requests(), 1u) << "the same day, file and state: from the cache";
  EXPECT_EQ(again->code, QStringLiteral("Код:  A7K"));
  EXPECT_GE(again->opened_after_ms, 500) << "also a cached code waits out the veil";

  struct Step {
    const char* what;
    std::function<void()> change;
  };
  // The steps build on each other: the day stays advanced and the write-ahead log stays longer for
  // the steps after. Each adds one change that must miss the cache, taking the count from 1 to 5.
  const Step steps[] = {
      {"another client", [] {}},
      {"the next day", [this] { today = today.addDays(1); }},
      {"a write of RU Zadar",
       [this] {
         // One appended byte changes the log file without going through SQLite. The file closes as
         // the lambda returns, so the byte is written out before the next click.
         QFile wal(live.live_path() + QStringLiteral("-wal"));
         ASSERT_TRUE(wal.open(QIODevice::Append));
         wal.write("x");
       }},
      {"the archive copy",
       [this] {
         // The copy holds the same main file under another path, so the path alone has to be
         // enough for a new request.
         const QString copy = live.file(QStringLiteral("copy.sqlite"));
         ASSERT_TRUE(QFile::copy(live.live_path(), copy));
         config::set_active_database(copy);
       }},
  };
  std::size_t expected = 1;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    const QString client =
        std::string_view(step.what) == "another client" ? QStringLiteral("2002") : QStringLiteral("2001");
    ASSERT_TRUE(click_and_look(client));
    EXPECT_EQ(requests(), ++expected) << "a new request";
  }
  // The request of a daily copy still names the live file's pickup point: the server saw the
  // same pickup point id on every request.
  for (const auto& request : server.requests_to(backend::CODES_GENERATE_PATH)) {
    EXPECT_EQ(request.header("X-VLK-Pickpoint-ID"), "77");
  }
  window->clear_client_code_cache();
  EXPECT_EQ(window->client_code_state().cache.size(), 0u);
}

TEST_F(ClientCodeRoad, FurtherClicksWaitForTheCodeOnItsWay) {
  server.answer(backend::CODES_GENERATE_PATH, code_answer(300));
  std::optional<Seen> seen;
  test_support::run_when(
      window.get(), [&] { return open_dialog() != nullptr; },
      [&] {
        seen = Seen{};
        seen->client = open_dialog()->client_label()->text();
        open_dialog()->done(QDialog::Accepted);
      },
      20000);
  window->_start_client_code_loading(QStringLiteral("2001"), QStringLiteral("Нет данных"));
  // This second click comes before the event loop has turned, the third once the task exists, so
  // both stages of a pending code are covered.
  window->_start_client_code_loading(QStringLiteral("2002"), QStringLiteral("Нет данных"));
  ASSERT_TRUE(wait_until([&] { return window->client_code_state().task != nullptr; }));
  window->_start_client_code_loading(QStringLiteral("2002"), QStringLiteral("Нет данных"));
  ASSERT_TRUE(wait_until([&] { return seen.has_value() && road_idle(); }, 20000));
  EXPECT_EQ(seen->client, QStringLiteral("Клиент 2001"));
  EXPECT_EQ(requests(), 1u) << "clicks while a code is pending are ignored";
}

TEST_F(ClientCodeRoad, HidingTheWindowEndsACodeOnItsWay) {
  server.answer(backend::CODES_GENERATE_PATH, code_answer(400));
  window->_start_client_code_loading(QStringLiteral("2001"), QStringLiteral("+79991234567"));
  // Hiding has to meet a request that has already started, not just a click.
  ASSERT_TRUE(wait_until([&] { return window->client_code_state().task != nullptr; }));
  window->hide();
  // Checked without turning the event loop, so hide itself must have cleared the state.
  EXPECT_TRUE(road_idle()) << "the veil is off and nothing is pending";
  ASSERT_TRUE(wait_until([&] { return server.requests_to(backend::CODES_GENERATE_PATH).size() == 1; }));
  // The answer is delayed by 400 ms, so 900 ms leaves time for it to arrive and be dropped.
  EXPECT_TRUE(test_support::run_timers_due_within(900)) << "the late answer arrives meanwhile";
  EXPECT_EQ(open_dialog(), nullptr) << "and opens nothing";

  // Shown again, the next click is not ignored.
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  server.answer(backend::CODES_GENERATE_PATH, code_answer());
  std::optional<Seen> seen = click_and_look(QStringLiteral("2001"));
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->code, QStringLiteral("Код:  A7K"));
}

}  // namespace
}  // namespace velkano::shell
