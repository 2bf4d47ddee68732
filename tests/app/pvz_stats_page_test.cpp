#include "app/config/config.h"
#include "app/features/shared/stat_card.h"
#include "app/features/statistics/pvz_stats_page.h"
#include "app/features/statistics/stats_submit.h"
#include "app/services/background/stats_work.h"
#include "tests/app/stats_page_support.h"
#include "tests/support/fixture_db.h"
#include "tests/support/live_db.h"
#include "tests/support/wait.h"

#include <QCborArray>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

using namespace velkano;
using namespace velkano::test_support;
using data::stats::PvzStatsResult;
using stats::PvzStatsPage;

namespace {

data::PickpointInfo point(nlohmann::json id, nlohmann::json external_id, const QString& address) {
  return data::PickpointInfo{std::move(id), std::move(external_id), address};
}

PvzStatsResult sample() {
  PvzStatsResult r;
  r.pickpoint = point(100234, "50123", QStringLiteral("Москва, ул. Ленина, д. 5"));
  r.in_point_count = 2;
  r.in_point_sum = 1006.5;  // half to even: 1006
  r.on_way_count = 3;
  r.on_way_sum = 1234567.5;  // 1234568
  r.return_count = 1;
  r.return_sum = 2.5;  // 2
  r.issued_today_count = 4;
  r.issued_today_sum = std::nan("");  // no number: 0
  r.clients_today = 2;
  return r;
}

struct PageFixture {
  PageFixture() {
    config::set_current_theme(QStringLiteral("dark"));
    page = new PvzStatsPage(&host);
  }
  FakeStatsHost host;
  PvzStatsPage* page = nullptr;
};

TEST(PvzStatsPage, RendersEveryFigureOfTheAnswer) {
  PageFixture f;
  QSignalSpy finished(f.page, &PvzStatsPage::load_finished);
  EXPECT_EQ(f.page->count_label(0)->text(), QStringLiteral("—"));
  EXPECT_TRUE(f.page->sum_label(0)->isHidden());
  ASSERT_TRUE(f.page->load_stats());
  ASSERT_EQ(f.host.pool.held.size(), 1u);
  EXPECT_EQ(f.host.pool.held[0].item.name, QString::fromLatin1(background::QUERY_PVZ_STATS));
  EXPECT_EQ(f.host.pool.held[0].item.args.at(0).toString(), config::DB_URI());
  f.host.pool.answer(0, sample());
  ASSERT_TRUE(wait_until([&] { return finished.count() == 1; }));

  EXPECT_EQ(f.page->header_label()->text(), QStringLiteral("ПВЗ №50123  •  Москва, ул. Ленина, д. 5"));
  const std::vector<std::pair<QString, QString>> expected{
      {"2 шт.", "1 006 ₽"}, {"3 шт.", "1 234 568 ₽"}, {"1 шт.", "2 ₽"}, {"4 шт.", "0 ₽"}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(f.page->count_label(i)->text(), expected[static_cast<std::size_t>(i)].first) << i;
    EXPECT_EQ(f.page->sum_label(i)->text(), expected[static_cast<std::size_t>(i)].second) << i;
    EXPECT_FALSE(f.page->sum_label(i)->isHidden());
  }
  EXPECT_EQ(f.page->count_label(4)->text(), QStringLiteral("2 чел."));
  EXPECT_TRUE(f.page->sum_label(4)->isHidden());
  EXPECT_TRUE(f.page->status_label()->text().startsWith(QStringLiteral("Обновлено: ")));
  EXPECT_TRUE(f.page->loaded_once());
  EXPECT_FALSE(f.page->running());
}

TEST(PvzStatsPage, HeaderNamesThePointByItsExternalIdElseItsId) {
  struct Case {
    std::optional<data::PickpointInfo> point;
    const char* header;
  };
  const std::vector<Case> cases{
      {point(7, "50123", QStringLiteral("Тверская, 1")), "ПВЗ №50123  •  Тверская, 1"},
      {point(7, nullptr, QStringLiteral("Тверская, 1")), "ПВЗ №7  •  Тверская, 1"},
      {point(7, "", QStringLiteral("Тверская, 1")), "ПВЗ №7  •  Тверская, 1"},
      {point(nullptr, nullptr, QString()), "ПВЗ №—  •  Адрес неизвестен"},
      {std::nullopt, "ID и адрес ПВЗ недоступны"},
  };
  PageFixture f;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    PvzStatsResult r = sample();
    r.pickpoint = cases[i].point;
    ASSERT_TRUE(f.page->load_stats(true));
    f.host.pool.answer(i, r);
    ASSERT_TRUE(wait_until([&] { return !f.page->running(); }));
    EXPECT_EQ(f.page->header_label()->text(), QString::fromUtf8(cases[i].header)) << i;
  }
}

TEST(PvzStatsPage, LoadsOnceUntilForcedAndStartsNothingWhileRunning) {
  PageFixture f;
  QSignalSpy finished(f.page, &PvzStatsPage::load_finished);
  EXPECT_TRUE(f.page->load_stats());
  EXPECT_TRUE(f.page->load_stats());  // running: nothing new
  EXPECT_TRUE(f.page->load_stats(true));
  EXPECT_EQ(f.host.pool.held.size(), 1u);
  f.host.pool.answer(0, sample());
  ASSERT_TRUE(wait_until([&] { return finished.count() == 1; }));
  EXPECT_FALSE(f.page->load_stats());  // the shown result stands
  EXPECT_EQ(f.host.pool.held.size(), 1u);
  EXPECT_TRUE(f.page->load_stats(true));
  EXPECT_EQ(f.host.pool.held.size(), 2u);
}

TEST(PvzStatsPage, AnswerOfAQueryStartedBeforeInvalidateCacheIsDropped) {
  PageFixture f;
  QSignalSpy finished(f.page, &PvzStatsPage::load_finished);
  ASSERT_TRUE(f.page->load_stats());
  f.page->invalidate_cache();
  EXPECT_FALSE(f.page->running());
  ASSERT_TRUE(f.page->load_stats());
  ASSERT_EQ(f.host.pool.held.size(), 2u);
  f.host.pool.answer(0, sample());  // the stale one
  ASSERT_TRUE(run_timers_due_within(20));
  EXPECT_EQ(finished.count(), 0);
  EXPECT_EQ(f.page->count_label(0)->text(), QStringLiteral("—"));
  EXPECT_TRUE(f.page->running());
  PvzStatsResult fresh = sample();
  fresh.in_point_count = 9;
  f.host.pool.answer(1, fresh);
  ASSERT_TRUE(wait_until([&] { return finished.count() == 1; }));
  EXPECT_EQ(f.page->count_label(0)->text(), QStringLiteral("9 шт."));
}

TEST(PvzStatsPage, AnswerWaitsForTheVeilsRevealAndANewVeilIsEndedToo) {
  PageFixture f;
  f.host.show();
  QSignalSpy finished(f.page, &PvzStatsPage::load_finished);
  QSignalSpy revealed(f.host.veil, &ui::MaterialLoadingOverlay::ready_to_reveal);
  f.host.veil->show_loading();
  ASSERT_TRUE(f.page->load_stats());
  f.host.pool.answer(0, sample());
  ASSERT_TRUE(wait_until([&] { return finished.count() == 1; }));
  // Held: the figures change only at the reveal.
  EXPECT_TRUE(f.page->holds_answer());
  EXPECT_EQ(f.page->count_label(0)->text(), QStringLiteral("—"));
  // The section is opened again before that reveal: the page must end this veil as well.
  EXPECT_TRUE(f.page->load_stats());
  ASSERT_TRUE(wait_until([&] { return finished.count() == 2; }));
  EXPECT_EQ(f.host.pool.held.size(), 1u);
  f.host.veil->hide_loading();
  ASSERT_TRUE(wait_until([&] { return revealed.count() == 1; }));
  EXPECT_FALSE(f.page->holds_answer());
  EXPECT_EQ(f.page->count_label(0)->text(), QStringLiteral("2 шт."));
  EXPECT_EQ(finished.count(), 2);  // the reveal's render emits nothing
  EXPECT_FALSE(f.page->running());
  EXPECT_FALSE(f.page->load_stats());
}

// RU Zadar's write outlasts every ask under the veil: the page says that RU Zadar writes (not an
// error), keeps the figures and the point it showed, and loads by itself once the write ends.
TEST(PvzStatsPage, ABusyDatabaseKeepsTheLastFiguresSaysRuZadarWritesAndLoadsByItself) {
  LiveDbFolder live;
  {
    FixtureDb db(live.live_path());
    db.populate();
  }
  PageFixture f;
  f.host.with_pool = false;  // the global thread pool runs the real query
  QSignalSpy finished(f.page, &PvzStatsPage::load_finished);
  ASSERT_TRUE(f.page->load_stats());
  ASSERT_TRUE(wait_until([&] { return finished.count() == 1; }, 60000));
  const QString shown = f.page->count_label(0)->text();
  EXPECT_TRUE(shown.endsWith(QStringLiteral(" шт."))) << shown.toStdString();
  const QString header = f.page->header_label()->text();
  EXPECT_EQ(header, QStringLiteral("ПВЗ №50123  •  Москва, ул. Ленина, д. 5"));

  auto ru_zadar = std::make_unique<HeldWrite>(live.live_path());
  ASSERT_TRUE(f.page->load_stats(true));
  ASSERT_TRUE(wait_until([&] { return finished.count() == 2; }, 60000));
  EXPECT_FALSE(finished.at(1).at(0).toBool());
  EXPECT_EQ(f.page->status_label()->text(), stats::writing_text());
  EXPECT_FALSE(f.page->status_label()->styleSheet().contains(QStringLiteral("#FF453A"))) << "no error";
  EXPECT_EQ(f.page->count_label(0)->text(), shown);
  EXPECT_EQ(f.page->header_label()->text(), header);
  EXPECT_FALSE(f.page->loaded_once());
  EXPECT_TRUE(f.page->running()) << "it goes on asking";

  ru_zadar.reset();
  ASSERT_TRUE(wait_until([&] { return f.page->loaded_once(); }, 60000));
  EXPECT_TRUE(f.page->status_label()->text().startsWith(QStringLiteral("Обновлено: ")));
  EXPECT_FALSE(f.page->running());
}

// A worker's answer whose count is no integer (here a double far outside the 64-bit range) is a
// broken answer: the error status, and the figures shown before stay; no card shows a number
// that no query gave.
TEST(PvzStatsPage, AWorkersAnswerWithACountThatIsNoIntegerShowsTheErrorAndKeepsTheFigures) {
  PageFixture f;
  QSignalSpy finished(f.page, &PvzStatsPage::load_finished);
  ASSERT_TRUE(f.page->load_stats());
  f.host.pool.answer_frame(0, data::stats::to_cbor(sample()));
  ASSERT_TRUE(wait_until([&] { return finished.count() == 1; }));
  EXPECT_EQ(f.page->count_label(0)->text(), QStringLiteral("2 шт."));

  QCborArray broken = data::stats::to_cbor(sample()).toArray();
  broken[1] = 1e300;
  ASSERT_TRUE(f.page->load_stats(true));
  f.host.pool.answer_frame(1, broken);
  ASSERT_TRUE(wait_until([&] { return finished.count() == 2; }));
  EXPECT_EQ(f.page->status_label()->text(), QString::fromUtf8(PvzStatsPage::kLoadErrorText));
  EXPECT_EQ(f.page->count_label(0)->text(), QStringLiteral("2 шт."));
  EXPECT_FALSE(f.page->loaded_once());
  EXPECT_FALSE(f.page->running());
}

// RU Zadar wrote during every read of a refresh: that is no answer. The page keeps its figures and
// its status, asks again shortly and shows the figures of the first read that saw one state; a
// refresh refused again and again ends its part in the veil saying that RU Zadar writes, keeps the
// figures and goes on asking.
TEST(PvzStatsPage, ARefreshThatOverlapsRuZadarsWritesKeepsTheFiguresAndAsksAgain) {
  PageFixture f;
  QSignalSpy finished(f.page, &PvzStatsPage::load_finished);
  ASSERT_TRUE(f.page->load_stats());
  f.host.pool.answer(0, sample());
  ASSERT_TRUE(wait_until([&] { return finished.count() == 1; }));
  const QString status = f.page->status_label()->text();

  ASSERT_TRUE(f.page->load_stats(true));
  f.host.pool.fail_transient(1);
  ASSERT_TRUE(wait_until([&] { return f.host.pool.held.size() == 3; }));
  EXPECT_EQ(finished.count(), 1);
  EXPECT_TRUE(f.page->running());
  EXPECT_EQ(f.page->count_label(0)->text(), QStringLiteral("2 шт."));
  EXPECT_EQ(f.page->status_label()->text(), status);
  PvzStatsResult later = sample();
  later.in_point_count = 9;
  f.host.pool.answer(2, later);
  ASSERT_TRUE(wait_until([&] { return finished.count() == 2; }));
  EXPECT_EQ(f.page->count_label(0)->text(), QStringLiteral("9 шт."));
  EXPECT_TRUE(f.page->loaded_once());

  ASSERT_TRUE(f.page->load_stats(true));
  for (std::size_t k = 0; k <= static_cast<std::size_t>(stats::kTransientRetries); ++k) {
    ASSERT_TRUE(wait_until([&] { return f.host.pool.held.size() == 4 + k; }));
    f.host.pool.fail_transient(3 + k);
  }
  ASSERT_TRUE(wait_until([&] { return finished.count() == 3; }));
  EXPECT_FALSE(finished.at(2).at(0).toBool());
  EXPECT_EQ(f.page->status_label()->text(), stats::writing_text());
  EXPECT_EQ(f.page->count_label(0)->text(), QStringLiteral("9 шт."));
  EXPECT_TRUE(f.page->shows_writing());
  const std::size_t asked = 5 + static_cast<std::size_t>(stats::kTransientRetries);
  ASSERT_TRUE(wait_until([&] { return f.host.pool.held.size() == asked; })) << "it goes on asking";
  later.in_point_count = 11;
  f.host.pool.answer(asked - 1, later);
  ASSERT_TRUE(wait_until([&] { return f.page->count_label(0)->text() == QStringLiteral("11 шт."); }));
  EXPECT_TRUE(f.page->status_label()->text().startsWith(QStringLiteral("Обновлено: ")));
  EXPECT_FALSE(f.page->running());
}

// Opened while RU Zadar commits faster than a read fits, the page has nothing to keep: once the
// asks under the veil are used, the veil goes, the page says that RU Zadar writes (no "ID и адрес
// ПВЗ недоступны", no error), an opening meanwhile starts nothing new, and it goes on asking until
// a read fits, when the point's number and address and the figures come without a click.
TEST(PvzStatsPage, WhileEveryReadIsOvertakenThePageSaysRuZadarWritesAndLoadsByItself) {
  PageFixture f;
  QSignalSpy finished(f.page, &PvzStatsPage::load_finished);
  ASSERT_TRUE(f.page->load_stats());
  for (std::size_t k = 0; k <= static_cast<std::size_t>(stats::kTransientRetries); ++k) {
    ASSERT_TRUE(wait_until([&] { return f.host.pool.held.size() == 1 + k; }));
    f.host.pool.fail_transient(k);
  }
  ASSERT_TRUE(wait_until([&] { return finished.count() == 1; }));
  EXPECT_FALSE(finished.at(0).at(0).toBool());
  EXPECT_EQ(f.page->status_label()->text(), stats::writing_text());
  EXPECT_EQ(f.page->header_label()->text(), QString::fromUtf8(PvzStatsPage::kLoadingHeaderText));
  EXPECT_EQ(f.page->count_label(0)->text(), QStringLiteral("—"));
  EXPECT_FALSE(f.page->load_stats()) << "an opening shows what the page says and starts nothing";

  // Still writing for a few more asks, then a read fits.
  std::size_t next = 1 + static_cast<std::size_t>(stats::kTransientRetries);
  for (int more = 0; more < 3; ++more, ++next) {
    ASSERT_TRUE(wait_until([&] { return f.host.pool.held.size() == next + 1; }));
    f.host.pool.fail_transient(next);
  }
  ASSERT_TRUE(wait_until([&] { return f.host.pool.held.size() == next + 1; }));
  EXPECT_EQ(finished.count(), 1) << "one end of the load for the veil";
  EXPECT_EQ(f.page->status_label()->text(), stats::writing_text());
  f.host.pool.answer(next, sample());
  ASSERT_TRUE(wait_until([&] { return f.page->loaded_once(); }));
  EXPECT_EQ(f.page->header_label()->text(), QStringLiteral("ПВЗ №50123  •  Москва, ул. Ленина, д. 5"));
  EXPECT_EQ(f.page->count_label(0)->text(), QStringLiteral("2 шт."));
  EXPECT_TRUE(f.page->status_label()->text().startsWith(QStringLiteral("Обновлено: ")));
  EXPECT_FALSE(f.page->shows_writing());
  EXPECT_FALSE(f.page->running());
}

TEST(PvzStatsPage, RefusedPoolMovesTheQueryToTheGlobalThreadPool) {
  LiveDbFolder live;
  {
    FixtureDb db(live.live_path());
    db.populate();
  }
  PageFixture f;
  f.host.pool.refuse = true;
  QSignalSpy finished(f.page, &PvzStatsPage::load_finished);
  ASSERT_TRUE(f.page->load_stats());
  ASSERT_TRUE(wait_until([&] { return finished.count() == 1; }, 60000));
  EXPECT_TRUE(f.page->loaded_once());
  EXPECT_TRUE(f.page->count_label(0)->text().endsWith(QStringLiteral(" шт.")));
}

TEST(PvzStatsPage, ThemeSwitchRestylesAndRendersTheLastResultAgain) {
  PageFixture f;
  QSignalSpy finished(f.page, &PvzStatsPage::load_finished);
  ASSERT_TRUE(f.page->load_stats());
  f.host.pool.answer(0, sample());
  ASSERT_TRUE(wait_until([&] { return finished.count() == 1; }));
  config::set_current_theme(QStringLiteral("light"));
  f.page->refresh_theme();
  EXPECT_EQ(finished.count(), 2);
  EXPECT_TRUE(f.page->card(0)->styleSheet().contains(QStringLiteral("#FFFFFF")));
  auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(f.page->card(0)->graphicsEffect());
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(shadow->color().alpha(), 18);
  EXPECT_EQ(f.host.pool.held.size(), 1u);  // no new query
  EXPECT_EQ(f.page->count_label(0)->text(), QStringLiteral("2 шт."));
}

// A theme switch while a refresh runs restyles the page without rendering the older figures
// again: they would carry the time of a read that has not answered. The refresh's own end is the
// one load_finished, and it tells the outcome.
TEST(PvzStatsPage, ThemeSwitchWhileALoadRunsLeavesItsEndToTellTheOutcome) {
  PageFixture f;
  QSignalSpy finished(f.page, &PvzStatsPage::load_finished);
  ASSERT_TRUE(f.page->load_stats());
  f.host.pool.answer(0, sample());
  ASSERT_TRUE(wait_until([&] { return finished.count() == 1; }));
  EXPECT_TRUE(finished.at(0).at(0).toBool());
  ASSERT_TRUE(f.page->load_stats(true));
  config::set_current_theme(QStringLiteral("light"));
  f.page->refresh_theme();
  EXPECT_EQ(finished.count(), 1) << "the figures of the earlier read were passed off as this refresh's";
  EXPECT_TRUE(f.page->card(0)->styleSheet().contains(QStringLiteral("#FFFFFF")));
  f.host.pool.fail(1);
  ASSERT_TRUE(wait_until([&] { return finished.count() == 2; }));
  EXPECT_FALSE(finished.at(1).at(0).toBool());
  EXPECT_EQ(f.page->status_label()->text(), QString::fromUtf8(PvzStatsPage::kLoadErrorText));
}

// A theme switch after a failed refresh restyles the page but does not pass the earlier figures
// off as fresh: the red error stays and the next opening loads again.
TEST(PvzStatsPage, ThemeSwitchAfterAFailedRefreshKeepsTheError) {
  PageFixture f;
  QSignalSpy finished(f.page, &PvzStatsPage::load_finished);
  ASSERT_TRUE(f.page->load_stats());
  f.host.pool.answer(0, sample());
  ASSERT_TRUE(wait_until([&] { return finished.count() == 1; }));
  ASSERT_TRUE(f.page->load_stats(true));
  f.host.pool.fail(1);
  ASSERT_TRUE(wait_until([&] { return finished.count() == 2; }));

  config::set_current_theme(QStringLiteral("light"));
  f.page->refresh_theme();
  EXPECT_EQ(f.page->status_label()->text(), QString::fromUtf8(PvzStatsPage::kLoadErrorText));
  EXPECT_TRUE(f.page->status_label()->styleSheet().contains(QStringLiteral("#FF453A")));
  EXPECT_TRUE(f.page->card(0)->styleSheet().contains(QStringLiteral("#FFFFFF")));
  EXPECT_EQ(f.page->count_label(0)->text(), QStringLiteral("2 шт."));
  EXPECT_FALSE(f.page->loaded_once());
  EXPECT_FALSE(f.page->running());
  EXPECT_TRUE(f.page->load_stats());
  EXPECT_EQ(f.host.pool.held.size(), 3u);
}

// A first load that fails has no point to name: the header says so instead of still loading.
// A later answer names the point, and a failed refresh after it keeps that header.
TEST(PvzStatsPage, FailedFirstLoadSaysThePointIsUnavailable) {
  PageFixture f;
  QSignalSpy finished(f.page, &PvzStatsPage::load_finished);
  EXPECT_EQ(f.page->header_label()->text(), QString::fromUtf8(PvzStatsPage::kLoadingHeaderText));
  ASSERT_TRUE(f.page->load_stats());
  f.host.pool.fail(0);
  ASSERT_TRUE(wait_until([&] { return finished.count() == 1; }));
  EXPECT_EQ(f.page->header_label()->text(), QString::fromUtf8(PvzStatsPage::kNoPointHeaderText));
  EXPECT_EQ(f.page->status_label()->text(), QString::fromUtf8(PvzStatsPage::kLoadErrorText));

  ASSERT_TRUE(f.page->load_stats());
  f.host.pool.answer(1, sample());
  ASSERT_TRUE(wait_until([&] { return finished.count() == 2; }));
  const QString named = QStringLiteral("ПВЗ №50123  •  Москва, ул. Ленина, д. 5");
  EXPECT_EQ(f.page->header_label()->text(), named);
  ASSERT_TRUE(f.page->load_stats(true));
  f.host.pool.fail(2);
  ASSERT_TRUE(wait_until([&] { return finished.count() == 3; }));
  EXPECT_EQ(f.page->header_label()->text(), named);
}

// ---- The card's hover ----------------------------------------------------------------------------

TEST(HoverStatCard, FollowsTheThemeAtEveryValueAndSkipsUnchangedStyles) {
  config::set_current_theme(QStringLiteral("dark"));
  stats::HoverStatCard card;
  card.setObjectName(QStringLiteral("PvzStatCard0"));
  auto* shadow = new QGraphicsDropShadowEffect(&card);
  card.setGraphicsEffect(shadow);
  struct Case {
    const char* theme;
    qreal v;
    const char* border;
    qreal blur;
    qreal offset;
    int alpha;
  };
  const std::vector<Case> cases{
      {"dark", 0.0, "rgb(58, 58, 62)", 20, 3, 50},     {"dark", 1.0, "rgb(80, 80, 86)", 40, 8, 110},
      {"dark", 0.5, "rgb(69, 69, 74)", 30, 5.5, 80},   {"light", 0.5, "rgb(214, 214, 221)", 29, 6, 38},
      {"light", 1.0, "rgb(200, 200, 208)", 38, 9, 58},
  };
  for (const Case& c : cases) {
    config::set_current_theme(QString::fromLatin1(c.theme));
    card._tick(c.v);
    EXPECT_TRUE(card.styleSheet().startsWith(QStringLiteral("QFrame#PvzStatCard0 {"))) << c.theme;
    EXPECT_TRUE(card.styleSheet().contains(QString::fromLatin1(c.border))) << c.theme << " " << c.v;
    EXPECT_DOUBLE_EQ(shadow->blurRadius(), c.blur);
    EXPECT_DOUBLE_EQ(shadow->offset().y(), c.offset);
    EXPECT_EQ(shadow->color().alpha(), c.alpha);
  }
  // A value that gives the same whole-number colour leaves the style sheet alone.
  card.setStyleSheet(QStringLiteral("marker"));
  card._tick(1.0);
  EXPECT_EQ(card.styleSheet(), QStringLiteral("marker"));
  card.forget_applied_style();
  card._tick(1.0);
  EXPECT_NE(card.styleSheet(), QStringLiteral("marker"));
}

// Without an object name the card is selected by its class, as Qt's style sheets name it (with
// its namespace): the painted card shows the theme's background and border.
TEST(HoverStatCard, CardWithoutAnObjectNameIsStyledByItsClass) {
  struct Case {
    const char* theme;
    QColor background;
    QColor border;
  };
  const std::vector<Case> cases{{"dark", QColor(0x1C, 0x1C, 0x1E), QColor(58, 58, 62)},
                                {"light", QColor(0xFF, 0xFF, 0xFF), QColor(229, 229, 234)}};
  for (const Case& c : cases) {
    config::set_current_theme(QString::fromLatin1(c.theme));
    stats::HoverStatCard card;
    card.resize(120, 80);
    card._tick(0.0);
    const QImage image = card.grab().toImage();
    EXPECT_EQ(image.pixelColor(60, 40), c.background) << c.theme;
    EXPECT_EQ(image.pixelColor(60, 0), c.border) << c.theme;  // the middle of the top edge
  }
}

TEST(HoverStatCard, LeavingMidwayAnimatesBackFromTheProgressReached) {
  config::set_current_theme(QStringLiteral("dark"));
  stats::HoverStatCard card;  // no shadow: only the border moves
  card.resize(100, 100);
  card.show();
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(&card, &enter);
  ASSERT_TRUE(wait_until([&] { return card.progress() > 0.3; }));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&card, &leave);
  const qreal reached = card.progress();
  ASSERT_TRUE(wait_until([&] { return card.progress() != reached; }));
  EXPECT_LT(card.progress(), reached);  // going down from where it was, never jumping to 1.0 first
  ASSERT_TRUE(wait_until([&] { return card.progress() == 0.0; }));
  EXPECT_TRUE(card.styleSheet().contains(QStringLiteral("rgb(58, 58, 62)")));
  EXPECT_EQ(card.graphicsEffect(), nullptr);
}

}  // namespace
