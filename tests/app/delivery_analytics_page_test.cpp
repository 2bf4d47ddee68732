#include "app/config/config.h"
#include "app/features/statistics/delivery_analytics_page.h"
#include "app/features/statistics/stats_submit.h"
#include "app/services/background/stats_work.h"
#include "tests/app/stats_page_support.h"
#include "tests/support/fixture_db.h"
#include "tests/support/live_db.h"
#include "tests/support/wait.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QResizeEvent>
#include <QScrollBar>
#include <QAbstractScrollArea>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace velkano;
using namespace velkano::test_support;
using data::stats::DeliveryDayRow;
using stats::DeliveryAnalyticsPage;

namespace {

DeliveryAnalyticsPage::Rows days(int n, std::int64_t count = 3) {
  DeliveryAnalyticsPage::Rows rows;
  const QDate first(2026, 3, 15);
  for (int i = 0; i < n; ++i) {
    rows.push_back(
        DeliveryDayRow{first.addDays(-i).toString(QStringLiteral("yyyy-MM-dd")), count + i % 3, 100.0 * i, 2});
  }
  return rows;
}

struct PageFixture {
  PageFixture() {
    config::set_current_theme(QStringLiteral("dark"));
    page = new DeliveryAnalyticsPage(&host);
    host.show();
  }
  bool render_and_wait(const DeliveryAnalyticsPage::Rows& rows) {
    QSignalSpy finished(page, &DeliveryAnalyticsPage::load_finished);
    page->load_analytics(true, rows);
    return wait_until([&] { return finished.count() >= 1; }, 120000);
  }
  FakeStatsHost host;
  DeliveryAnalyticsPage* page = nullptr;
};

TEST(DeliveryAnalyticsPage, FormatsDaysWithTheirWeekday) {
  const std::vector<std::pair<QString, QString>> cases{{"2026-03-16", "16.03.2026, Пн"},
                                                       {"2026-03-22", "22.03.2026, Вс"},
                                                       {"2024-02-29", "29.02.2024, Чт"},
                                                       {"2027-01-01", "01.01.2027, Пт"},
                                                       {"1999-12-31", "31.12.1999, Пт"},
                                                       {"2026-02-30", "2026-02-30"},
                                                       {"2026-13-01", "2026-13-01"},
                                                       {"0000-01-01", "0000-01-01"},
                                                       {"2026-03-1x", "2026-03-1x"},
                                                       {"не дата", "не дата"},
                                                       {"", ""}};
  for (const auto& [day, text] : cases) EXPECT_EQ(DeliveryAnalyticsPage::_format_day(day), text) << day.toStdString();
}

TEST(DeliveryAnalyticsPage, ShowsTheSummaryAndEveryDayAsComputed) {
  PageFixture f;
  // 7 items over two days: an average of 3 (rounded down); sums half to even.
  const DeliveryAnalyticsPage::Rows rows{{"2026-03-15", 4, 350.5, 2}, {"2026-03-14", 3, 1000.5, 1}};
  ASSERT_TRUE(f.render_and_wait(rows));
  EXPECT_EQ(f.page->summary_value(0), QStringLiteral("7 шт."));
  EXPECT_EQ(f.page->summary_value(1), QStringLiteral("1 351 ₽"));
  EXPECT_EQ(f.page->summary_value(2), QStringLiteral("2"));
  EXPECT_EQ(f.page->summary_value(3), QStringLiteral("3 шт."));
  EXPECT_EQ(f.page->card_figures_text(0), QStringLiteral("4 шт.  •  350 ₽  •  2 клиентов"));
  EXPECT_EQ(f.page->card_descriptor(0).day_text, QStringLiteral("15.03.2026, Вс"));
  EXPECT_EQ(f.page->card_figures_text(1), QStringLiteral("3 шт.  •  1 000 ₽  •  1 клиентов"));
  EXPECT_EQ(f.page->card_descriptor(0).bar_width, 100);
  EXPECT_EQ(f.page->card_descriptor(1).bar_width, 75);
  EXPECT_TRUE(f.page->status_label()->text().startsWith(QStringLiteral("Обновлено: ")));
  EXPECT_TRUE(f.page->loaded_once());
  EXPECT_FALSE(f.page->content_frozen());
}

TEST(DeliveryAnalyticsPage, BarsCompareWithTheBusiestDayButNeverFallBelowFivePercent) {
  const std::vector<std::tuple<std::int64_t, std::int64_t, int>> cases{
      {200, 200, 100}, {3, 200, 5}, {10, 200, 5}, {11, 200, 5}, {199, 200, 99}, {1, 1, 100}, {150, 200, 75}};
  for (const auto& [count, largest, width] : cases) {
    EXPECT_EQ(DeliveryAnalyticsPage::bar_width(count, largest), width) << count << "/" << largest;
  }
}

TEST(DeliveryAnalyticsPage, BuildsManyDaysInFrameSizedBatches) {
  PageFixture f;
  QSignalSpy finished(f.page, &DeliveryAnalyticsPage::load_finished);
  ASSERT_TRUE(f.page->load_analytics(true, days(1000)));
  // Nothing is built before the event loop turns, and the content stays frozen until the end.
  EXPECT_EQ(f.page->built_card_count(), 0);
  EXPECT_TRUE(f.page->content_frozen());
  EXPECT_TRUE(f.page->running());
  // A load asked for while the cards are built starts nothing.
  EXPECT_TRUE(f.page->load_analytics());
  EXPECT_TRUE(f.host.pool.held.empty());
  ASSERT_TRUE(wait_until([&] { return finished.count() == 1; }, 240000));
  EXPECT_GE(f.page->batches_run(), 21);  // 20 of 48 and one of 40, more when batches ran out of time
  EXPECT_EQ(f.page->built_card_count(), 1000);
  EXPECT_FALSE(f.page->content_frozen());
  EXPECT_FALSE(f.page->running());
}

TEST(DeliveryAnalyticsPage, ReusesCardsByIndexAndHidesTheRest) {
  PageFixture f;
  ASSERT_TRUE(f.render_and_wait(days(30)));
  std::vector<QFrame*> first;
  for (int i = 0; i < 30; ++i) first.push_back(f.page->day_card(i));
  ASSERT_TRUE(f.render_and_wait(days(10, 50)));
  EXPECT_EQ(f.page->built_card_count(), 30);
  EXPECT_EQ(f.page->visible_card_count(), 10);
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(f.page->day_card(i), first[static_cast<std::size_t>(i)]);
    EXPECT_EQ(f.page->day_card(i)->isHidden(), i >= 10) << i;
  }
  EXPECT_EQ(f.page->card_descriptor(0).count, 50);
}

// Cards are laid out while the content is still frozen; once shown they must stand where the
// content's layout puts them: one under the other, 12 px apart, also across the groups they are
// built in, and hidden cards (or whole groups of them) leave no room behind.
TEST(DeliveryAnalyticsPage, ShownCardsStandInOneEvenlySpacedColumn) {
  PageFixture f;
  f.page->resize(800, 600);
  QApplication::processEvents();
  for (const int n : {120, 10, 60}) {
    ASSERT_TRUE(f.render_and_wait(days(n))) << n;
    QApplication::processEvents();
    QWidget* content = f.page->summary_card()->parentWidget();
    const auto top = [&](QWidget* w) { return w->mapTo(content, QPoint(0, 0)).y(); };
    const int summary_bottom = top(f.page->summary_card()) + f.page->summary_card()->height();
    EXPECT_EQ(top(f.page->day_card(0)), summary_bottom + 12) << n;
    for (int i = 0; i < n; ++i) {
      QFrame* card = f.page->day_card(i);
      EXPECT_EQ(card->height(), card->sizeHint().height()) << n << " " << i;
      EXPECT_EQ(card->width(), f.page->summary_card()->width()) << n << " " << i;
      if (i + 1 < n) {
        EXPECT_EQ(top(f.page->day_card(i + 1)), top(card) + card->height() + 12) << n << " " << i;
      }
    }
    QFrame* last = f.page->day_card(n - 1);
    EXPECT_EQ(content->layout()->minimumSize().height(), top(last) + last->height()) << n;
  }
}

// Records every size a day card is given once it has one (a new card's first resize, as it is
// shown, only reports the size it was made with).
struct CardSizes : QObject {
  std::vector<QSize> sizes;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Resize || watched->objectName() != QStringLiteral("AnalyticsDayCard")) return false;
    const auto* resize = static_cast<QResizeEvent*>(event);
    if (resize->oldSize().isValid()) sizes.push_back(resize->size());
    return false;
  }
};

// A render that brings the vertical scroll bar lays every card out once, at the size it is shown
// at: the bar is there before the first card is laid out, not only after the thaw, and a card
// being shown does not squeeze the cards of its group into the group's old height.
TEST(DeliveryAnalyticsPage, CardsAreLaidOutOnceAtTheSizeTheyAreShownAt) {
  PageFixture f;
  f.page->resize(800, 600);
  QApplication::processEvents();
  ASSERT_TRUE(f.render_and_wait(days(3)));
  QApplication::processEvents();
  auto* scroll = f.page->findChild<QAbstractScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  ASSERT_FALSE(scroll->verticalScrollBar()->isVisible());
  const int wide = f.page->day_card(0)->width();

  CardSizes recorder;
  qApp->installEventFilter(&recorder);
  ASSERT_TRUE(f.render_and_wait(days(120)));
  QApplication::processEvents();
  qApp->removeEventFilter(&recorder);
  EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
  EXPECT_EQ(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  const int shown = f.page->day_card(0)->width();
  EXPECT_LT(shown, wide);
  const QSize final_size(shown, f.page->day_card(0)->sizeHint().height());
  ASSERT_FALSE(recorder.sizes.empty());
  EXPECT_EQ(std::count(recorder.sizes.begin(), recorder.sizes.end(), final_size),
            static_cast<std::ptrdiff_t>(recorder.sizes.size()));
  for (int i = 0; i < 120; ++i) EXPECT_EQ(f.page->day_card(i)->width(), shown) << i;

  // Back to three days: the bar goes and the cards take the whole width again.
  ASSERT_TRUE(f.render_and_wait(days(3)));
  QApplication::processEvents();
  EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
  EXPECT_EQ(f.page->day_card(0)->width(), wide);
}

TEST(DeliveryAnalyticsPage, NoDaysShowTheEmptyNoteAndCountAsLoaded) {
  PageFixture f;
  ASSERT_TRUE(f.render_and_wait(days(5)));
  QSignalSpy finished(f.page, &DeliveryAnalyticsPage::load_finished);
  EXPECT_FALSE(f.page->load_analytics(true, DeliveryAnalyticsPage::Rows{}));
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(f.page->status_label()->text(), QStringLiteral("Нет данных о выдачах"));
  EXPECT_TRUE(f.page->summary_card()->isHidden());
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(f.page->day_card(i)->isHidden());
  EXPECT_TRUE(f.page->loaded_once());
  EXPECT_FALSE(f.page->load_analytics());
}

TEST(DeliveryAnalyticsPage, ThemeSwitchRendersTheSameDaysInTheNewColours) {
  PageFixture f;
  f.page->load_analytics();
  ASSERT_EQ(f.host.pool.held.size(), 1u);
  EXPECT_EQ(f.host.pool.held[0].item.name, QString::fromLatin1(background::QUERY_DELIVERY_ANALYTICS));
  QSignalSpy finished(f.page, &DeliveryAnalyticsPage::load_finished);
  f.host.pool.answer(0, days(3));
  ASSERT_TRUE(wait_until([&] { return finished.count() == 1; }));
  EXPECT_TRUE(f.page->day_card(0)->styleSheet().contains(QStringLiteral("#1C1C1E")));
  config::set_current_theme(QStringLiteral("light"));
  f.page->refresh_theme();
  ASSERT_TRUE(wait_until([&] { return finished.count() == 2; }));
  EXPECT_TRUE(f.page->day_card(0)->styleSheet().contains(QStringLiteral("#FFFFFF")));
  EXPECT_EQ(f.host.pool.held.size(), 1u);
}

// Every shown card, and the summary, in the colours of `theme`.
::testing::AssertionResult shown_cards_in(const DeliveryAnalyticsPage& page, const char* theme) {
  const QString background = QString::fromLatin1(std::strcmp(theme, "dark") == 0 ? "#1C1C1E" : "#FFFFFF");
  if (!page.summary_card()->styleSheet().contains(background)) return ::testing::AssertionFailure() << "summary";
  for (int i = 0; i < page.visible_card_count(); ++i) {
    if (!page.day_card(i)->styleSheet().contains(background)) return ::testing::AssertionFailure() << "day " << i;
  }
  return ::testing::AssertionSuccess();
}

// Loads `rows` through the pool's held query `index` and waits for the render to end.
bool answer_and_wait(PageFixture& f, std::size_t index, const DeliveryAnalyticsPage::Rows& rows) {
  QSignalSpy finished(f.page, &DeliveryAnalyticsPage::load_finished);
  f.host.pool.answer(index, rows);
  return wait_until([&] { return finished.count() == 1; }, 120000);
}

// A failed refresh, then a theme switch: the cards take the new colours, but the earlier days are
// not shown as freshly updated: the error stays and the next opening loads again.
TEST(DeliveryAnalyticsPage, ThemeSwitchAfterAFailedRefreshRestylesButKeepsTheError) {
  PageFixture f;
  ASSERT_TRUE(f.page->load_analytics());
  ASSERT_TRUE(answer_and_wait(f, 0, days(60)));
  QSignalSpy finished(f.page, &DeliveryAnalyticsPage::load_finished);
  ASSERT_TRUE(f.page->load_analytics(true));
  f.host.pool.fail(1);
  ASSERT_TRUE(wait_until([&] { return finished.count() == 1; }));
  const QString failed = QStringLiteral("Не удалось загрузить аналитику");
  EXPECT_EQ(f.page->status_label()->text(), failed);

  config::set_current_theme(QStringLiteral("light"));
  f.page->refresh_theme();
  ASSERT_TRUE(wait_until([&] { return !f.page->content_frozen() && shown_cards_in(*f.page, "light"); }, 120000))
      << shown_cards_in(*f.page, "light");
  EXPECT_EQ(f.page->status_label()->text(), failed);
  EXPECT_EQ(f.page->visible_card_count(), 60);
  EXPECT_EQ(f.page->card_descriptor(0).day_text, QStringLiteral("15.03.2026, Вс"));  // the earlier days, restyled
  EXPECT_FALSE(f.page->loaded_once());
  EXPECT_FALSE(f.page->running());
  EXPECT_TRUE(f.page->load_analytics());
  EXPECT_EQ(f.host.pool.held.size(), 3u);
}

// A theme switch while a refresh's query runs waits for its answer; when the refresh fails, the
// cards built before still take the new colours.
TEST(DeliveryAnalyticsPage, ThemeSwitchDuringAFailingRefreshRestylesEveryCard) {
  PageFixture f;
  ASSERT_TRUE(f.page->load_analytics());
  ASSERT_TRUE(answer_and_wait(f, 0, days(60)));
  ASSERT_TRUE(shown_cards_in(*f.page, "dark"));
  QSignalSpy finished(f.page, &DeliveryAnalyticsPage::load_finished);
  ASSERT_TRUE(f.page->load_analytics(true));
  config::set_current_theme(QStringLiteral("light"));
  f.page->refresh_theme();
  f.host.pool.fail(1);
  ASSERT_TRUE(wait_until([&] { return finished.count() == 1; }));
  ASSERT_TRUE(wait_until([&] { return !f.page->content_frozen() && shown_cards_in(*f.page, "light"); }, 120000))
      << shown_cards_in(*f.page, "light");
  EXPECT_EQ(f.page->status_label()->text(), QStringLiteral("Не удалось загрузить аналитику"));
  EXPECT_FALSE(f.page->loaded_once());
  EXPECT_EQ(finished.count(), 1);
}

// A theme switch while a refresh waits to ask again after a transient answer leaves the days of
// the earlier read as they were: its end, not the switch, tells how the refresh went.
TEST(DeliveryAnalyticsPage, ThemeSwitchWhileARefreshAsksAgainLeavesItsEndToTellTheOutcome) {
  PageFixture f;
  ASSERT_TRUE(f.page->load_analytics());
  ASSERT_TRUE(answer_and_wait(f, 0, days(4)));
  QSignalSpy finished(f.page, &DeliveryAnalyticsPage::load_finished);
  ASSERT_TRUE(f.page->load_analytics(true));
  f.host.pool.fail_transient(1);
  ASSERT_TRUE(wait_until([&] { return f.page->asking_again() || f.host.pool.held.size() == 3; }));
  config::set_current_theme(QStringLiteral("light"));
  f.page->refresh_theme();
  ASSERT_TRUE(wait_until([&] { return f.host.pool.held.size() == 3; }));
  EXPECT_EQ(finished.count(), 0) << "the days of the earlier read were passed off as this refresh's";
  f.host.pool.fail(2);
  ASSERT_TRUE(wait_until([&] { return finished.count() == 1; }));
  EXPECT_FALSE(finished.at(0).at(0).toBool());
  EXPECT_EQ(f.page->status_label()->text(), QStringLiteral("Не удалось загрузить аналитику"));
  ASSERT_TRUE(wait_until([&] { return !f.page->content_frozen() && shown_cards_in(*f.page, "light"); }, 120000))
      << shown_cards_in(*f.page, "light");
}

TEST(DeliveryAnalyticsPage, StaleAnswersAreDroppedAndFailuresShowTheirText) {
  PageFixture f;
  QSignalSpy finished(f.page, &DeliveryAnalyticsPage::load_finished);
  ASSERT_TRUE(f.page->load_analytics());
  f.page->invalidate_cache();
  ASSERT_TRUE(f.page->load_analytics());
  ASSERT_EQ(f.host.pool.held.size(), 2u);
  f.host.pool.answer(0, days(4));
  ASSERT_TRUE(run_timers_due_within(20));
  EXPECT_EQ(finished.count(), 0);
  EXPECT_EQ(f.page->built_card_count(), 0);
  f.host.pool.fail(1);
  ASSERT_TRUE(wait_until([&] { return finished.count() == 1; }));
  EXPECT_EQ(f.page->status_label()->text(), QStringLiteral("Не удалось загрузить аналитику"));
  EXPECT_FALSE(f.page->loaded_once());
  EXPECT_TRUE(f.page->load_analytics());  // a failed load is tried again at the next opening
}

// A refresh whose every read overlapped RU Zadar's writes is no answer: the days shown stay and
// the page asks again; a refresh refused again and again ends its part in the veil saying that RU
// Zadar writes, and the page goes on asking until a read fits.
TEST(DeliveryAnalyticsPage, ARefreshThatOverlapsRuZadarsWritesKeepsTheDaysAndAsksAgain) {
  PageFixture f;
  ASSERT_TRUE(f.page->load_analytics());
  ASSERT_TRUE(answer_and_wait(f, 0, days(4)));
  QSignalSpy finished(f.page, &DeliveryAnalyticsPage::load_finished);
  ASSERT_TRUE(f.page->load_analytics(true));
  f.host.pool.fail_transient(1);
  ASSERT_TRUE(wait_until([&] { return f.host.pool.held.size() == 3; }));
  EXPECT_EQ(finished.count(), 0);
  EXPECT_EQ(f.page->visible_card_count(), 4);
  EXPECT_NE(f.page->status_label()->text(), QStringLiteral("Не удалось загрузить аналитику"));
  ASSERT_TRUE(answer_and_wait(f, 2, days(6)));
  EXPECT_EQ(f.page->visible_card_count(), 6);

  ASSERT_TRUE(f.page->load_analytics(true));
  finished.clear();
  for (std::size_t k = 0; k <= static_cast<std::size_t>(stats::kTransientRetries); ++k) {
    ASSERT_TRUE(wait_until([&] { return f.host.pool.held.size() == 4 + k; }));
    f.host.pool.fail_transient(3 + k);
  }
  ASSERT_TRUE(wait_until([&] { return finished.count() == 1; }));
  EXPECT_FALSE(finished.at(0).at(0).toBool());
  EXPECT_EQ(f.page->status_label()->text(), stats::writing_text());
  EXPECT_EQ(f.page->visible_card_count(), 6);
  EXPECT_FALSE(f.page->load_analytics()) << "an opening shows what the page says and starts nothing";
  const std::size_t asked = 5 + static_cast<std::size_t>(stats::kTransientRetries);
  ASSERT_TRUE(wait_until([&] { return f.host.pool.held.size() == asked; })) << "it goes on asking";
  ASSERT_TRUE(answer_and_wait(f, asked - 1, days(7)));
  EXPECT_EQ(f.page->visible_card_count(), 7);
  EXPECT_TRUE(f.page->loaded_once());
  EXPECT_FALSE(f.page->shows_writing());
}

TEST(DeliveryAnalyticsPage, GlobalPoolRunsTheRealQueryWithoutAWorkerPool) {
  LiveDbFolder live;
  PopulatedFacts facts;
  {
    FixtureDb db(live.live_path());
    facts = db.populate();
  }
  PageFixture f;
  f.host.with_pool = false;
  QSignalSpy finished(f.page, &DeliveryAnalyticsPage::load_finished);
  ASSERT_TRUE(f.page->load_analytics());
  ASSERT_TRUE(wait_until([&] { return finished.count() == 1; }, 60000));
  EXPECT_TRUE(f.page->loaded_once());
  EXPECT_GT(f.page->visible_card_count(), 0);
}

}  // namespace
