/*
 * Builds the real main window on a worker pool that runs inside the test process, drives its
 * navigation, theme, refresh and pool methods, and checks the widgets and state that result. Plain
 * tests construct a preloaded window themselves, while the fixture's tests begin with a shown,
 * unlocked window whose first section is open. A section switch follows one path: the request
 * raises the veil, the stage changes page beneath it, and a cover then fades the new page in.
 * Checks made right after a call see only its synchronous part, because the event loop has not
 * turned yet; checks of an end state wait first. The last test exercises the cover alone on a bare
 * widget.
 */
#include "app/config/config.h"
#include "app/services/background/in_process_pool.h"
#include "app/shell/content_reveal_overlay.h"
#include "app/shell/main_window.h"
#include "app/shell/sections.h"
#include "app/ui/widgets/feedback/toast.h"
#include "app/ui/widgets/loading/loading_indicator.h"
#include "app/ui/widgets/loading/loading_overlay.h"
#include "app/ui/widgets/menus/outlined_field.h"
#include "app/ui/widgets/titlebar/title_bar.h"
#include "app/ui/widgets/views/account_fab.h"
#include "app/ui/widgets/views/bottom_nav.h"
#include "app/ui/widgets/views/table_view.h"
#include "app/services/background/work_functions.h"
#include "tests/support/pool_test_support.h"
#include "tests/support/shown_window.h"
#include "tests/support/wait.h"

#include <QCborValue>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace velkano::shell {
namespace {

using test_support::wait_until;

ui::MaterialLoadingOverlay* veil(const MaterialDesignApp& w) { return w.stage_loading_overlay(); }

// The window's pool in tests: the same work functions on threads of this process.
std::unique_ptr<background::WorkerPool> in_process_pool() {
  return std::make_unique<background::InProcessWorkerPool>(1);
}

// A window that is not preloaded, shown, with its first section opened and revealed.
struct ShownWindow : ::testing::Test {
  // The theme is set before the window is built, because the theme test takes the style sheet it
  // finds as the dark one. The setting is shared by the whole process and the cover test below
  // ends on light, so it can't be assumed. A fatal failure in SetUp makes GoogleTest skip the test
  // body, so the tests may rely on an open first section.
  void SetUp() override {
    config::set_current_theme(QStringLiteral("dark"));
    window = std::make_unique<MaterialDesignApp>(false, in_process_pool);
    window->mark_session_unlocked();  // the PIN gate has tests of its own
    ASSERT_TRUE(test_support::show_and_open_first_section(*window));
  }
  // Until the veil is gone and no reveal runs.
  void settle() { ASSERT_TRUE(test_support::wait_until_settled(*window)); }
  int stage_index() const { return window->frame().stage->currentIndex(); }

  // GoogleTest makes a new fixture object for each test, so no window, veil or navigation state
  // carries over from one test to the next.
  std::unique_ptr<MaterialDesignApp> window;
};

TEST(MainWindow, TheStageHoldsTheTenPagesInOrderAndTheFrameIsFixed) {
  MaterialDesignApp w(true, in_process_pool);
  // The position in this array is the stage index expected for the page. The named stage constants
  // select pages by index too, so a page inserted in the middle shifts all that follow it.
  const char* order[] = {"spinner_container",    "table_view",       "pvz_stats_page",    "delivery_analytics_page",
                         "db_selector_page",     "dev_console_page", "qr_generator_page", "cell_print_page",
                         "print_materials_page", "reviews_page"};
  QStackedWidget* stage = w.frame().stage;
  // Fatal on purpose: the loop below dereferences widget(i), which is null for an index the stage
  // doesn't have.
  ASSERT_EQ(stage->count(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(stage->widget(i)->objectName(), QLatin1String(order[i])) << i;
  EXPECT_EQ(stage->currentIndex(), kSpinnerStage);
  // Compares addresses, not names: the pointer the window hands out must be the very widget that
  // sits on the stage.
  EXPECT_EQ(static_cast<QWidget*>(w.pages().table_view), stage->widget(kTableStage));
  const ui::RippledTableView* table = w.pages().table_view;
  EXPECT_TRUE(table->verticalHeader()->isHidden());
  EXPECT_EQ(table->verticalHeader()->defaultSectionSize(), 52);
  EXPECT_EQ(table->horizontalHeader()->height(), 48);
  EXPECT_EQ(table->horizontalHeader()->defaultSectionSize(), 200);
  EXPECT_EQ(table->horizontalHeader()->minimumSectionSize(), 42);
  EXPECT_TRUE(table->horizontalHeader()->stretchLastSection());
  EXPECT_TRUE(table->isSortingEnabled());
  EXPECT_FALSE(table->showGrid());
  EXPECT_TRUE(table->alternatingRowColors());
  EXPECT_EQ(w.pages().reviews_page, stage->widget(kReviewsStage));

  QWidget* settings = w.settings_page();
  ASSERT_NE(settings, nullptr);
  // indexOf() gives -1 for a widget the stack doesn't hold. The next check walks up the parents,
  // so the page must still belong to this window although it is no stage page.
  EXPECT_EQ(stage->indexOf(settings), -1) << "the settings controller stays outside the stage";
  EXPECT_EQ(settings->window(), &w);
  EXPECT_TRUE(settings->isHidden());

  EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(w.testAttribute(Qt::WA_TranslucentBackground));
  // Equal minimum and maximum sizes are what fix the window. The pixel positions and widths
  // expected in other tests hold only for this size.
  EXPECT_EQ(w.minimumSize(), QSize(1280, 800));
  EXPECT_EQ(w.maximumSize(), QSize(1280, 800));
  EXPECT_EQ(w.central_widget()->objectName(), QStringLiteral("MainContainer"));
  EXPECT_EQ(w.frame().content_area->objectName(), QStringLiteral("ContentArea"));
  EXPECT_EQ(w.frame().content_area->layout()->contentsMargins(), QMargins(24, 0, 24, 0));
  EXPECT_EQ(w.frame().title_bar->title_label()->text(), QStringLiteral("Velkano - Dralvo"));
  EXPECT_EQ(w.frame().title_label->text(), QStringLiteral("Загрузка..."));
  EXPECT_EQ(w.frame().title_label->objectName(), QStringLiteral("title_label"));
  EXPECT_EQ(w.frame().bottom_nav->height(), 84);
  EXPECT_EQ(w.toast()->owner(), &w);
  EXPECT_EQ(w.overlays().client_code_loading_overlay->_minimum_total_ms, 500);
  EXPECT_FALSE(w.pages().spinner->frame_timer_active()) << "the placeholder's indicator never starts";
}

// The stage takes all the room the fixed window leaves below the header, whatever its pages
// would prefer, and every page it shows fills it.
TEST(MainWindow, TheStageTakesTheRoomBelowTheHeaderAndItsPagesFillIt) {
  MaterialDesignApp w(true, in_process_pool);
  w.show();
  QApplication::processEvents();
  QWidget* content = w.frame().content_area;
  QStackedWidget* stage = w.frame().stage;
  const QWidget* header = w.frame().title_label->parentWidget();
  ASSERT_EQ(header->parentWidget(), content);
  // QRect::bottom() is y + height - 1, hence the + 1 before the gap of 18; the 48 is the margin of
  // 24 on both sides. For example, a header at y 0 that is 60 high has bottom() 59, so the stage
  // starts at 59 + 1 + 18 = 78. In a content area 700 high it gets 700 - 59 - 1 - 18 = 622, which
  // ends exactly at 700.
  EXPECT_EQ(stage->geometry(), QRect(24, header->geometry().bottom() + 1 + 18, content->width() - 48,
                                     content->height() - header->geometry().bottom() - 1 - 18));
  for (int i = 0; i < stage->count(); ++i) {
    // In its default mode a stacked widget lays out only its current page, so each page has to be
    // made current, and the events handled, before its geometry means anything.
    stage->setCurrentIndex(i);
    QApplication::processEvents();
    EXPECT_EQ(stage->widget(i)->geometry(), QRect(QPoint(0, 0), stage->size())) << i;
  }
}

TEST(MainWindow, APreloadedWindowStartsItsServicesOnceWhenTheOpenFadeEnds) {
  MaterialDesignApp w(true, in_process_pool);
  // Covers the next show only: the hide and show at the end of this test expect the ordinary show
  // fade again.
  w.set_skip_next_startup_fade(true);
  EXPECT_TRUE(ui::is_preload_hidden(&w));
  EXPECT_FALSE(w.table_road().db_poll_timer->isActive());

  // Armed while hidden: the fade waits for the show.
  w.prepare_open_fade();
  // The opacity drops to zero already when the fade is armed, before the window is shown, so its
  // first frame can't appear fully opaque.
  EXPECT_EQ(w.windowOpacity(), 0.0);
  // Turns the event loop for a while, so that a fade wrongly started on a hidden window would show
  // up in the two checks below.
  ASSERT_TRUE(test_support::run_timers_due_within(50));
  EXPECT_TRUE(w.start_state().open_fade_pending);
  EXPECT_EQ(w.start_state().open_fade_animation, nullptr);

  w.show();
  ASSERT_TRUE(wait_until([&] { return w.start_state().open_fade_animation != nullptr; }));
  const QVariantAnimation* fade = w.start_state().open_fade_animation;
  EXPECT_EQ(fade->duration(), 260);
  EXPECT_EQ(fade->easingCurve().type(), QEasingCurve::OutCubic);
  EXPECT_FALSE(w.start_state().runtime_services_started) << "nothing starts while the window fades in";
  EXPECT_FALSE(w.table_road().db_poll_timer->isActive());
  EXPECT_TRUE(ui::is_preload_hidden(&w));

  // The end of the fade is seen through its effect, the started services. By then the opacity, the
  // preload mark and the poll timer must all have changed as well.
  ASSERT_TRUE(wait_until([&] { return w.start_state().runtime_services_started; }));
  EXPECT_EQ(w.windowOpacity(), 1.0);
  EXPECT_FALSE(ui::is_preload_hidden(&w));
  EXPECT_TRUE(w.table_road().db_poll_timer->isActive());
  EXPECT_EQ(w.table_road().db_poll_timer->interval(), 300);

  // Every later show fades in over 500 ms; the open fade does not come again.
  w.hide();
  w.show();
  // Read without turning the event loop after show(), so the show itself must create this
  // animation and not a later timer.
  const QVariantAnimation* show_fade = w.start_state().startup_anim;
  ASSERT_NE(show_fade, nullptr);
  EXPECT_EQ(show_fade->duration(), 500);
  EXPECT_EQ(show_fade->easingCurve().type(), QEasingCurve::OutQuart);
  // Gives an open fade that was armed a second time the chance to start before its absence is
  // checked.
  ASSERT_TRUE(test_support::run_timers_due_within(20));
  EXPECT_EQ(w.start_state().open_fade_animation, nullptr);
  EXPECT_FALSE(w.start_state().open_fade_pending);
}

TEST_F(ShownWindow, TheFirstSectionIsCellPrintingWithTheTenEntriesInOrder) {
  const ui::MaterialBottomNav* nav = window->frame().bottom_nav;
  ASSERT_EQ(nav->entries().size(), 10u);
  // The section table is the reference: the entry at each index must carry the label, key and icon
  // of the section at the same index. Labels hold Cyrillic text and therefore need fromUtf8.
  for (size_t i = 0; i < sections().size(); ++i) {
    EXPECT_EQ(nav->entries()[i]->label(), QString::fromUtf8(sections()[i].label));
    EXPECT_EQ(nav->entries()[i]->action(), QLatin1String(sections()[i].key));
    EXPECT_EQ(nav->entries()[i]->icon_key(), QLatin1String(sections()[i].icon_key));
  }
  EXPECT_EQ(nav->current_key(), QStringLiteral("ACTION_CELL_PRINT"));
  EXPECT_TRUE(nav->entry(QStringLiteral("ACTION_CELL_PRINT"))->is_selected());
  EXPECT_EQ(window->frame().title_label->text(), QStringLiteral("Печать ячеек"));
  EXPECT_EQ(stage_index(), kCellPrintStage);
  EXPECT_EQ(veil(*window)->_minimum_total_ms, 500) << "cell printing's veil stays at least 500 ms";
  // An absolute position works here because the window's size is fixed. How the button relates to
  // the navigation bar is tested on its own further down.
  EXPECT_EQ(window->frame().account_fab->pos(), QPoint(1188, 634));
}

TEST_F(ShownWindow, ASwitchRaisesTheVeilWorks30msLaterAndRevealsFromOneSnapshot) {
  // The clock starts before the request, so the measured time includes the whole delay and the
  // lower bounds below can't fail through a late start of the clock.
  QElapsedTimer since;
  since.start();
  window->handle_nav_action(QStringLiteral("ACTION_QR_GENERATOR"));
  // Everything up to the stage index check runs before the event loop turns: veil, title and
  // loading action change within the call, while the page itself must not.
  EXPECT_TRUE(veil(*window)->isVisible());
  EXPECT_EQ(veil(*window)->_minimum_total_ms, 420);
  EXPECT_EQ(window->navigation().loading_action, QStringLiteral("ACTION_QR_GENERATOR"));
  EXPECT_EQ(window->frame().title_label->text(), QStringLiteral("Генерировать QR"));
  EXPECT_TRUE(window->navigation().stage_reveal_requested);
  EXPECT_EQ(stage_index(), kCellPrintStage) << "the section's work waits for the 30 ms";

  ASSERT_TRUE(wait_until([&] { return stage_index() == kQrGeneratorStage; }));
  EXPECT_GE(since.elapsed(), 30);
  EXPECT_TRUE(veil(*window)->isVisible()) << "the page changes under the veil";

  const ContentRevealOverlay* cover = window->overlays().content_reveal_overlay;
  // Polling catches the cover while its fade is still running, which is why the progress must be
  // below 1 and the animation must still exist.
  ASSERT_TRUE(wait_until([&] { return cover->isVisible(); }));
  EXPECT_TRUE(cover->has_snapshot());
  EXPECT_LT(cover->progress(), 1.0);
  const QVariantAnimation* reveal = window->navigation().stage_reveal_animation;
  ASSERT_NE(reveal, nullptr);
  EXPECT_EQ(reveal->duration(), 320);
  EXPECT_EQ(reveal->easingCurve().type(), QEasingCurve::OutCubic);
  EXPECT_GE(since.elapsed(), 320) << "committed no sooner than the veil's minimum allows";

  // A failed wait inside settle() ends only that helper, so the checks below still run and report
  // the state as it is.
  settle();
  EXPECT_FALSE(cover->isVisible());
  EXPECT_FALSE(cover->has_snapshot());
  EXPECT_FALSE(window->navigation().stage_reveal_requested);
}

TEST_F(ShownWindow, OfTwoSwitchesWithin30msOnlyTheSecondSectionsWorkRuns) {
  // The spy is made after the first section has opened, so it counts only changes caused here. If
  // the work of the first request ran too, it would record two changes, the QR page and then the
  // print materials, instead of one.
  QSignalSpy shown(window->frame().stage, &QStackedWidget::currentChanged);
  window->handle_nav_action(QStringLiteral("ACTION_QR_GENERATOR"));
  window->handle_nav_action(QStringLiteral("ACTION_PRINT_MATERIALS"));
  EXPECT_EQ(window->navigation().loading_action, QStringLiteral("ACTION_PRINT_MATERIALS"));
  settle();
  ASSERT_EQ(shown.count(), 1);
  // The first index picks the recorded emission, the second its argument: the stage index that
  // became current.
  EXPECT_EQ(shown[0][0].toInt(), kPrintMaterialsStage);
  EXPECT_EQ(window->frame().title_label->text(), QStringLiteral("Печатные материалы"));
}

TEST_F(ShownWindow, TheSameSectionUnderItsVisibleVeilContinuesTheEpisode) {
  window->handle_nav_action(QStringLiteral("ACTION_DB_SELECTOR"));
  // The generation identifies one veil episode. The calls here follow each other without an event
  // loop turn, so the veil is still up when the second and third arrive. An unchanged number means
  // the episode went on, a greater one that a new episode began.
  const quint64 episode = veil(*window)->generation();
  window->handle_nav_action(QStringLiteral("ACTION_DB_SELECTOR"));
  EXPECT_EQ(veil(*window)->generation(), episode);
  window->handle_nav_action(QStringLiteral("ACTION_PVZ_STATS"));
  EXPECT_GT(veil(*window)->generation(), episode) << "another section starts a new episode";
  settle();
  EXPECT_EQ(stage_index(), kPvzStatsStage);
}

TEST_F(ShownWindow, ALateFinishForAnotherSectionLeavesTheCurrentVeil) {
  window->handle_nav_action(QStringLiteral("ACTION_PRINT_MATERIALS"));
  // A finish names the section it belongs to. One for a section that is no longer loading must not
  // start hiding the veil, or the page still being prepared would be uncovered too early.
  window->_finish_stage_loading(QStringLiteral("ACTION_CELL_PRINT"), 0);
  EXPECT_FALSE(veil(*window)->hide_pending());
  EXPECT_TRUE(veil(*window)->isVisible());
  window->_finish_stage_loading(QStringLiteral("ACTION_PRINT_MATERIALS"), 0);
  // The section's own finish ends it: it waits out the veil's minimum time, or (when a loaded
  // machine took that long already) starts the fade at once.
  EXPECT_TRUE(veil(*window)->hide_pending() || veil(*window)->step_scheduled()) << "the section's own finish ends it";
  settle();
}

TEST_F(ShownWindow, EverySectionOpensItsStagePageWithItsHeader) {
  struct Expect {
    const char* key;
    const char* title;
    // Three sections share the table's stage index, so the index alone can't tell them apart; the
    // title and the header fields do.
    int stage;
    int search_width;  // 0: no search row
    bool cell_field;
    bool filters;  // also: copying a cell by click is off on "Склад" only
  };
  // The window starts on cell printing, which therefore comes last, so each row is a real switch
  // to another section. Going from one table section to the next also checks that header parts
  // shown for the one are adjusted for the other.
  const Expect table[] = {
      {"ACTION_WAREHOUSE_BUYERS", "Склад", kTableStage, 640, true, true},
      {"goods_on_way", "Товары в пути", kTableStage, 490, false, false},
      {"goods_not_in_pickpoint", "Выданные товары", kTableStage, 640, true, false},
      {"ACTION_REVIEWS", "Отзывы", kReviewsStage, 0, false, false},
      {"ACTION_DELIVERY_ANALYTICS", "Аналитика выдач", kDeliveryAnalyticsStage, 0, false, false},
      {"ACTION_PVZ_STATS", "Статистика ПВЗ", kPvzStatsStage, 0, false, false},
      {"ACTION_DB_SELECTOR", "Сохранённые состояния", kDbSelectorStage, 0, false, false},
      {"ACTION_PRINT_MATERIALS", "Печатные материалы", kPrintMaterialsStage, 0, false, false},
      {"ACTION_QR_GENERATOR", "Генерировать QR", kQrGeneratorStage, 0, false, false},
      {"ACTION_CELL_PRINT", "Печать ячеек", kCellPrintStage, 0, false, false},
  };
  const MaterialDesignApp::Header& header = window->header();
  for (const Expect& e : table) {
    window->handle_nav_action(QString::fromLatin1(e.key));
    settle();
    EXPECT_EQ(stage_index(), e.stage) << e.key;
    EXPECT_EQ(window->frame().title_label->text(), QString::fromUtf8(e.title)) << e.key;
    // The width doubles as the visibility flag. For "goods_on_way" 490 means a visible row of that
    // width without the cell field; for "ACTION_REVIEWS" 0 means a hidden row, and the checks
    // inside the block are skipped. isVisible() also depends on the parents, so this needs the
    // shown window.
    EXPECT_EQ(header.search_stack->isVisible(), e.search_width > 0) << e.key;
    if (e.search_width > 0) {
      EXPECT_EQ(header.search_stack->width(), e.search_width) << e.key;
      EXPECT_EQ(header.search_stack->currentWidget(), header.advanced_search_row) << e.key;
      EXPECT_EQ(header.search_cell->isVisible(), e.cell_field) << e.key;
      EXPECT_TRUE(header.search_id->isVisible() && header.search_phone->isVisible() &&
                  header.search_item_name->isVisible())
          << e.key;
    }
    // Stands outside the block above so that sections without a search row are checked for
    // leftover filters too.
    EXPECT_EQ(header.warehouse_filter_widget->isVisible(), e.filters) << e.key;
    if (e.stage == kTableStage) {
      EXPECT_EQ(window->pages().table_view->copy_on_click(), !e.filters) << e.key;
    }
  }
}

TEST_F(ShownWindow, TheRefreshButtonVeilsTheSectionAndReportsIt) {
  window->request_refresh();
  // Looked at before the event loop turns, so the click gives feedback within the call; the toast,
  // by contrast, is waited for.
  EXPECT_TRUE(veil(*window)->isVisible()) << "raised at once";
  ASSERT_TRUE(wait_until([&] { return window->toast()->isVisible(); }));
  EXPECT_EQ(window->toast()->label()->text(), QStringLiteral("Обновлено"));
  settle();
  // A refresh must end on the section it started from, with neither the page nor the current
  // action changed.
  EXPECT_EQ(stage_index(), kCellPrintStage);
  EXPECT_EQ(window->navigation().current_action, QStringLiteral("ACTION_CELL_PRINT"));
}

TEST_F(ShownWindow, TheThemeButtonFlipsStoresAndRestylesTheTheme) {
  // Kept as the reference for the way back: the fixture has set the dark theme, so the first
  // toggle leads to light and the second must return to this sheet.
  const QString dark_sheet = window->styleSheet();
  window->toggle_theme();
  // The switch goes on after toggle_theme() returns, so the flag has to clear before the results
  // are read and before the next toggle.
  ASSERT_TRUE(wait_until([&] { return !window->theme_state().switching; }, 30000));
  EXPECT_EQ(config::CURRENT_THEME(), QStringLiteral("light"));
  // The theme must reach the stored settings as well as the value in memory that the line above
  // reads.
  EXPECT_EQ(config::settings().value_string(QString::fromLatin1(config::THEME_SETTINGS_KEY), {}),
            QStringLiteral("light"));
  EXPECT_NE(window->styleSheet(), dark_sheet);
  window->toggle_theme();
  ASSERT_TRUE(wait_until([&] { return !window->theme_state().switching; }, 30000));
  EXPECT_EQ(config::CURRENT_THEME(), QStringLiteral("dark"));
  // Comparing the whole string shows that a round trip leaves nothing of the light theme behind
  // and adds nothing to the sheet.
  EXPECT_EQ(window->styleSheet(), dark_sheet);
}

TEST_F(ShownWindow, TheEmployeeButtonStaysAboveTheRightEndOfTheNavigation) {
  // The first round checks the placement after opening, the second after a hide and a show, which
  // must not move the button.
  for (int round = 0; round < 2; ++round) {
    const QWidget* fab = window->frame().account_fab;
    const QWidget* nav = window->frame().bottom_nav;
    // Compares right edges, so the button's own width doesn't matter. In a central widget 1280
    // wide the edge would lie at 1268, which with x at 1188 makes a button 80 wide.
    EXPECT_EQ(fab->x() + fab->width(), window->central_widget()->width() - 12) << round;
    EXPECT_EQ(fab->y() + fab->height(), nav->y() - 2) << round;
    window->hide();
    window->show();
    QCoreApplication::processEvents();
  }
}

TEST(MainWindow, TheWorkerPoolIsWarmedAtOnceReplacedWholeAndShutDownOnce) {
  // Counts the calls of the factory. The lambda captures it by reference, so it is declared before
  // the window and thus outlives it.
  int pools_made = 0;
  MaterialDesignApp w(true, [&] {
    ++pools_made;
    return in_process_pool();
  });
  ASSERT_NE(w._table_executor(), nullptr);
  // A copy of the future is kept, because after the restart it is compared with the new pool's one
  // to show that warming was submitted again.
  const background::WorkFuture warm = w.pools().table_warm_future;
  ASSERT_TRUE(warm.valid());
  ASSERT_TRUE(wait_until([&] { return warm.done(); }));
  // value<bool>() returns a pointer, so it is checked for null before the next line dereferences
  // it.
  ASSERT_NE(warm.value<bool>(), nullptr);
  EXPECT_TRUE(*warm.value<bool>());

  const background::WorkerPool* first = w._table_executor();
  w._restart_table_executor();
  // One pool from the construction and one from the restart: asking for the executor in between
  // must not make another.
  EXPECT_EQ(pools_made, 2);
  EXPECT_NE(w._table_executor(), nullptr);
  EXPECT_FALSE(w.pools().table_warm_future == warm) << "the new pool is warmed too";
  Q_UNUSED(first);

  w._shutdown_background_services();
  // Asking for the executor after the shutdown must not bring a pool back: it is null here, and
  // the count at the end is still 2.
  EXPECT_EQ(w._table_executor(), nullptr);
  EXPECT_FALSE(w.table_road().db_poll_timer->isActive());
  w._shutdown_background_services();  // once only
  EXPECT_EQ(pools_made, 2);
}

TEST(MainWindow, AReplacedPoolLetsItsRunningWorkFinishAndDeliverItsResult) {
  // Work items name their function by a string, so the test functions must be registered before
  // anything is submitted under such a name.
  test_support::register_test_work_functions();
  MaterialDesignApp w(true, in_process_pool);
  QTemporaryDir dir;
  const QString started = dir.filePath(QStringLiteral("started"));
  const background::WorkFuture running =
      w._table_executor()->submit(background::WorkItem{QString::fromLatin1(test_support::TEST_SLEEP), {300, started}});
  // The file shows that the work is running and not merely queued. Without this wait the restart
  // could come before the work began, and the test would not cover running work.
  ASSERT_TRUE(wait_until([&] { return QFileInfo::exists(started); }, 20000));

  w._restart_table_executor();
  // The replaced pool moves to the retired list instead of being destroyed, since its work is
  // still under way and its future still has to be fulfilled.
  EXPECT_EQ(w.pools().retired.size(), 1u) << "kept until its work is done";
  ASSERT_TRUE(test_support::wait_for(running));
  // Checked before the value is read, so that a failure reports the work's own error message and
  // not just a missing value.
  ASSERT_FALSE(running.failed()) << running.error()->message.toStdString();
  ASSERT_NE(running.value<QCborValue>(), nullptr);
  EXPECT_TRUE(running.value<QCborValue>()->toBool());
  // Polled because the result can arrive before the window has let go of the drained pool.
  EXPECT_TRUE(wait_until([&] { return w.pools().retired.empty(); })) << "freed once drained";
  EXPECT_FALSE(w._table_executor()->submit(background::warm_process_item()).failed()) << "the new pool works";
}

// ---- The reveal's cover -------------------------------------------------------------------------

TEST(ContentReveal, FadesTheSnapshotInFromTheThemesBackground) {
  QWidget area;
  area.resize(200, 100);
  // Both children belong to the area through Qt's parent link and go with it, so nothing here
  // deletes them.
  auto* content = new QWidget(&area);
  content->setGeometry(area.rect());
  // A plain child widget paints no background of its own without this, and the red that marks the
  // snapshot would not appear.
  content->setAutoFillBackground(true);
  QPalette red;
  red.setColor(QPalette::Window, Qt::red);
  content->setPalette(red);
  // Made after the content, so it lies above it in the stacking order.
  auto* cover = new ContentRevealOverlay(&area);
  area.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));

  struct Case {
    const char* theme;
    QColor background;
  };
  // The second round also shows that the cover can be prepared again after clear() and picks up
  // the theme set in between.
  for (const Case c : {Case{"dark", QColor("#0B0B0D")}, Case{"light", QColor("#F2F2F7")}}) {
    config::set_current_theme(QString::fromLatin1(c.theme));
    cover->prepare(&area);
    EXPECT_TRUE(cover->isVisible());
    EXPECT_EQ(cover->geometry(), area.rect());
    EXPECT_TRUE(cover->has_snapshot());
    // The point is the middle of the 200 by 100 area. The content there is red, so the theme's
    // colour proves that the cover hides it completely at progress 0.
    EXPECT_EQ(cover->grab().toImage().pixelColor(100, 50), c.background) << c.theme << ": progress 0";
    // Progress is limited to the range 0 to 1: 2.0 is stored as 1.0, and -1 further down as 0.0.
    // At 1 only the red snapshot is left.
    cover->set_progress(2.0);
    EXPECT_EQ(cover->progress(), 1.0);
    EXPECT_EQ(cover->grab().toImage().pixelColor(100, 50), QColor(Qt::red)) << c.theme << ": the snapshot";
    cover->set_progress(-1);
    EXPECT_EQ(cover->progress(), 0.0);
    cover->clear();
    EXPECT_FALSE(cover->isVisible());
    EXPECT_FALSE(cover->has_snapshot());
  }
  // The cover lies over the page, so mouse events have to pass through it to the widgets
  // underneath.
  EXPECT_TRUE(cover->testAttribute(Qt::WA_TransparentForMouseEvents));
}

}  // namespace
}  // namespace velkano::shell
