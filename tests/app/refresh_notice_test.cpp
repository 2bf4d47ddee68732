// The title bar's refresh through the real window on the sections that load by themselves: the
// notice tells what the load came to once it has ended, over a live file that went away and a
// maker's server that refuses, and again once they are back. Cell printing reads the live file by
// itself: its refresh tells what the card says.
#include "app/config/config.h"
#include "app/features/printing/cell_print.h"
#include "app/features/reviews/reviews_page.h"
#include "app/features/statistics/delivery_analytics_page.h"
#include "app/features/statistics/pvz_stats_page.h"
#include "app/integrations/backend/client.h"
#include "app/integrations/reviews/wb_session.h"
#include "app/services/background/in_process_pool.h"
#include "app/shell/main_window.h"
#include "app/shell/sections.h"
#include "app/ui/widgets/feedback/toast.h"
#include "tests/reviews/reviews_test_env.h"
#include "tests/support/fixture_db.h"
#include "tests/support/https_test_server.h"
#include "tests/support/live_db.h"
#include "tests/support/shown_window.h"
#include "tests/support/wait.h"

#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace velkano::shell {
namespace {

using test_support::HttpsTestServer;
using test_support::ScriptedAnswer;
using test_support::wait_until;

// Notices are compared whole with these two texts, so extra wording in a toast fails the test just
// as a wrong outcome does.
const char kFailed[] = "Не удалось открыть данные";
const char kUpdated[] = "Обновлено";

class RefreshNotice : public ::testing::Test {
 protected:
  // The live file, the server's settings and the saved session are in place before the window is
  // built, so whatever it reads while starting finds them.
  void SetUp() override {
    test_support::pin_time_zone();
    write_live_file();
    test_support::reset_reviews_environment(server);
    reviews::save_wb_session(QStringLiteral("sess-1"), {}, QStringLiteral("79990000001"));
    window =
        std::make_unique<MaterialDesignApp>(false, [] { return std::make_unique<background::InProcessWorkerPool>(1); });
    window->mark_session_unlocked();  // the PIN gate has tests of its own
    QObject::connect(window->toast(), &ui::MinimalToast::message_shown, window.get(),
                     [this](const QString& text) { toasts.push_back(text); });
    ASSERT_TRUE(test_support::show_and_open_first_section(*window));
  }
  // Members are destroyed in reverse order, which would take toasts away before window. Resetting
  // the window here ends its toast connection while the vector that the connection fills still
  // exists.
  void TearDown() override { window.reset(); }

  // Also the mending step of several cases: it puts a populated file back at the path from which
  // the case removed it.
  void write_live_file() {
    test_support::FixtureDb f(live.live_path());
    test_support::FixtureScale scale;
    scale.clients = 3;
    scale.issued = 12;
    f.populate(scale, 5);
  }
  void open(const char* section) {
    window->handle_nav_action(QString::fromLatin1(section));
    ASSERT_TRUE(test_support::wait_until_settled(*window));
  }
  // The notices of one press of the refresh button, once its section has settled and spoken.
  std::vector<std::string> refresh() {
    // Notices from opening the section or from an earlier press are dropped, so the result holds
    // only what this press brought.
    toasts.clear();
    window->request_refresh();
    EXPECT_TRUE(wait_until([this] { return !toasts.empty(); }, 30000)) << "no notice";
    // Settling after the first notice leaves time for a second one, which would then show up in
    // the returned list. These checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(test_support::wait_until_settled(*window));
    std::vector<std::string> texts;
    for (const QString& text : toasts) texts.push_back(text.toStdString());
    return texts;
  }

  test_support::LiveDbFolder live;
  HttpsTestServer server;
  std::unique_ptr<MaterialDesignApp> window;
  std::vector<QString> toasts;
};

TEST_F(RefreshNotice, TellsTheOutcomeOfTheLoadOnceItHasEnded) {
  // The one listed review is dated a minute back: with now at 1000000, rate_dt becomes 999940. The
  // same answer serves again when the reviews case is mended.
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  const ScriptedAnswer listed = ScriptedAnswer::json(
      200, QStringLiteral(R"({"feedbacks":[{"id":"a","stars":1,"rate_dt":%1}]})").arg(now - 60).toUtf8());
  server.answer("/v1/reviews/list", listed);
  // The page is looked up at each call, because these lambdas are made before the loop opens the
  // section.
  const auto pvz = [this] { return qobject_cast<stats::PvzStatsPage*>(window->pages().pvz_stats_page); };
  const auto analytics = [this] {
    return qobject_cast<stats::DeliveryAnalyticsPage*>(window->pages().delivery_analytics_page);
  };
  const auto reviews = [this] { return qobject_cast<reviews::ReviewsPage*>(window->pages().reviews_page); };
  // The cell page reads the live file by itself, every 30 ms.
  const auto cells = [this] { return window->pages().cell_print_page->engine(); };
  // One section's round: break_it makes its next load fail, mend_it undoes that, and shown must
  // equal failure_text after the first refresh and differ from it after the second.
  struct Case {
    const char* section;
    std::function<void()> break_it;
    std::function<void()> mend_it;
    std::function<QString()> shown;  // what the page says after the failed load
    const char* failure_text;
  };
  const Case cases[] = {
      {ACTION_PVZ_STATS, [this] { ASSERT_TRUE(QFile::remove(live.live_path())); }, [this] { write_live_file(); },
       [&] { return pvz()->status_label()->text(); }, stats::PvzStatsPage::kLoadErrorText},
      {ACTION_DELIVERY_ANALYTICS, [this] { ASSERT_TRUE(QFile::remove(live.live_path())); },
       [this] { write_live_file(); }, [&] { return analytics()->status_label()->text(); },
       "Не удалось загрузить аналитику"},
      {ACTION_REVIEWS,
       [this] { server.answer("/v1/reviews/list", ScriptedAnswer::json(503, R"({"detail":"WB недоступен"})")); },
       [&] { server.answer("/v1/reviews/list", listed); },
       [&] {
         // The title counts only while the empty page is current. With another page in front the
         // placeholder is returned, so a title left from the failed load cannot pass for what the
         // user sees.
         return reviews()->current_page() == reviews::ReviewsPage::EmptyPage ? reviews()->empty_title()->text()
                                                                             : QStringLiteral("(the table)");
       },
       "Не удалось загрузить отзывы"},
      {ACTION_CELL_PRINT,
       [&] {
         // The order matters: the monitor must be ready before the file goes, and must have
         // noticed the loss before the refresh is pressed, or the card could still tell the
         // earlier state.
         ASSERT_TRUE(wait_until([&] { return cells()->monitor_ready(); }, 30000));
         ASSERT_TRUE(QFile::remove(live.live_path()));
         ASSERT_TRUE(wait_until([&] { return cells()->live_data_unreadable(); }, 60000));
       },
       [&] {
         write_live_file();
         ASSERT_TRUE(wait_until([&] { return !cells()->live_data_unreadable(); }, 60000));
       },
       [&] { return cells()->status().title; }, "Данные RU Zadar не читаются — печать остановлена"},
  };
  // All cases share one window and one live file, so each must be mended before the next. The
  // second case removes the file that the first has written back, and its removal fails if there
  // is none.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    open(c.section);
    c.break_it();
    // The whole list is compared: a failure notice followed by a success notice gives two entries
    // and does not match.
    EXPECT_EQ(refresh(), std::vector<std::string>{kFailed}) << "no success over a failure";
    EXPECT_EQ(c.shown().toStdString(), c.failure_text);
    c.mend_it();
    EXPECT_EQ(refresh(), std::vector<std::string>{kUpdated});
    EXPECT_NE(c.shown().toStdString(), c.failure_text);
  }
}

}  // namespace
}  // namespace velkano::shell
