// The archive page alone and in the window: its cards, the switch of the active database, and
// what the table sections and the statistics read after it.
#include "app/config/config.h"
#include "app/features/database/db_selector_page.h"
#include "app/features/statistics/pvz_stats_page.h"
#include "app/shell/main_window.h"
#include "app/shell/sections.h"
#include "app/ui/widgets/feedback/toast.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "tests/support/fixture_db.h"
#include "tests/support/gated_worker_pool.h"
#include "tests/support/live_db.h"
#include "tests/support/shown_window.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace velkano;
using namespace velkano::test_support;
using archive::DbSelectorPage;

namespace {

// Makes the backups folder and returns the path of that day's copy in it, for example
// backups/wb_dudov_db_2020-03-07.sqlite. The file itself is left to the caller, and the date in
// its name is what the page's texts are checked against.
QString copy_path(const LiveDbFolder& live, const QDate& date) {
  QDir(live.folder()).mkpath(QStringLiteral("backups"));
  return live.folder() + QStringLiteral("/backups/wb_dudov_db_") + date.toString(QStringLiteral("yyyy-MM-dd")) +
         QStringLiteral(".sqlite");
}

// A missing label gives an empty string, so the comparison in the test fails with a message
// instead of reading through a null pointer.
QString text_of(QWidget* card, const char* name) {
  auto* label = card->findChild<QLabel*>(QString::fromLatin1(name));
  return label ? label->text() : QString();
}

// The window's toast is a direct child the page finds; here a bare host with one.
struct Host {
  Host() {
    // Set before the page is made, because the tests compare border colours that depend on the
    // theme.
    config::set_current_theme(QStringLiteral("dark"));
    window.resize(800, 600);
    toast = new ui::MinimalToast(&window);
    page = new DbSelectorPage(&window);
    window.show();
  }
  // Parent of the toast and the page, which Qt deletes together with it; the two pointers below
  // own nothing.
  QWidget window;
  ui::MinimalToast* toast = nullptr;
  DbSelectorPage* page = nullptr;
};

TEST(ArchivePage, WithOnlyTodaysCopyOneCardIsShownAndKeptWhileNothingChanges) {
  LiveDbFolder live;
  FixtureDb(live.live_path()).populate();
  FixtureDb(copy_path(live, QDate::currentDate())).close();  // today's copy is not offered
  Host h;
  h.page->load_dbs();
  ASSERT_EQ(h.page->card_count(), 1);
  QWidget* card = h.page->card(0);
  EXPECT_EQ(text_of(card, "DbCardTitle"), QStringLiteral("Текущие данные"));
  EXPECT_EQ(text_of(card, "DbCardBadge"), QStringLiteral("Используется"));
  EXPECT_TRUE(text_of(card, "DbCardDetail").startsWith(QStringLiteral("Обновлено: ")));
  EXPECT_TRUE(card->styleSheet().contains(QStringLiteral("2px solid #34D399")));
  EXPECT_EQ(h.page->status_label()->text(),
            QStringLiteral("Копия создаётся при первом запуске каждого дня; доступна текущая и предыдущая база"));
  // With the same files and the same theme the second call keeps what it built: the build count
  // stays at 1 and the card is the very same widget.
  h.page->load_dbs();
  EXPECT_EQ(h.page->builds(), 1);
  EXPECT_EQ(h.page->card(0), card);
  // A theme change is seen at the next call.
  config::set_current_theme(QStringLiteral("light"));
  // The files are still unchanged, so the theme alone causes this rebuild: builds goes from 1 to 2
  // and the border from #34D399 to #10B981. The card is fetched from the page again because the
  // old pointer belongs to the earlier build.
  h.page->load_dbs();
  EXPECT_EQ(h.page->builds(), 2);
  EXPECT_TRUE(h.page->card(0)->styleSheet().contains(QStringLiteral("2px solid #10B981")));
}

TEST(ArchivePage, SwitchesToTheEarlierCopyAndBack) {
  LiveDbFolder live;
  FixtureDb(live.live_path()).populate();
  // A fixed day in the past can't be today's copy, which the page leaves out, so this one is
  // offered as the second card.
  const QString copy = copy_path(live, QDate(2020, 3, 7));
  FixtureDb(copy).close();
  Host h;
  QSignalSpy switched(h.page, &DbSelectorPage::db_switched);
  h.page->load_dbs();
  ASSERT_EQ(h.page->card_count(), 2);
  EXPECT_EQ(text_of(h.page->card(1), "DbCardTitle"), QStringLiteral("Предыдущее сохранение от 07.03.2020"));
  auto* open = h.page->card(1)->findChild<ui::RippleButton*>(QStringLiteral("DbCardOpen"));
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->text(), QStringLiteral("Открыть"));
  QTest::mouseClick(open, Qt::LeftButton);
  // The click only starts the switch. The active path, the toast and the cards are read after
  // db_switched has arrived, not straight after the click.
  ASSERT_TRUE(wait_until([&] { return switched.count() == 1; }));
  EXPECT_EQ(config::ACTIVE_DB_PATH(), copy);
  EXPECT_EQ(config::DB_URI(), config::get_db_uri(copy));
  EXPECT_EQ(h.toast->label()->text(), QStringLiteral("Открыто сохранение от 07.03.2020"));
  // The card is looked up anew after the switch instead of reusing a pointer from before it, since
  // the page may have built its cards again.
  EXPECT_EQ(text_of(h.page->card(1), "DbCardBadge"), QStringLiteral("Используется"));
  EXPECT_TRUE(h.page->card(1)->styleSheet().contains(QStringLiteral("2px solid")));
  auto* back = h.page->card(0)->findChild<ui::RippleButton*>(QStringLiteral("DbCardOpen"));
  ASSERT_NE(back, nullptr);
  QTest::mouseClick(back, Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return switched.count() == 2; }));
  EXPECT_EQ(config::ACTIVE_DB_PATH(), config::DB_PATH());
  EXPECT_EQ(h.toast->label()->text(), QStringLiteral("Открыты текущие данные"));
}

TEST(ArchivePage, NoticeTakesTheDateFromTheCopysName) {
  LiveDbFolder live;
  // The notice is made from the path alone: the test writes none of these copies. 2026-03-07 is
  // turned into 07.03.2026. 2026-02-30 has the right shape but is no calendar day, and the last
  // name holds no date at all, so both get the fallback wording.
  const std::vector<std::pair<QString, QString>> cases{
      {live.live_path(), "Открыты текущие данные"},
      {live.file("backups/wb_dudov_db_2026-03-07.sqlite"), "Открыто сохранение от 07.03.2026"},
      {live.file("backups/wb_dudov_db_2026-02-30.sqlite"), "Открыто сохранение от выбранную дату"},
      {live.file("копия.sqlite"), "Открыто сохранение от выбранную дату"},
  };
  for (const auto& [path, text] : cases) EXPECT_EQ(DbSelectorPage::switch_notice(path), text) << path.toStdString();
}

// ---- In the window -------------------------------------------------------------------------------

// Until the stage veil is gone and no reveal runs, with room for a loaded machine.
bool settled(const shell::MaterialDesignApp& window) {
  // Both conditions are needed, because the veil can be hidden while the reveal animation still
  // runs. The result is false when the minute runs out, so callers assert it before they go on to
  // the next section.
  return wait_until(
      [&] {
        return !window.stage_loading_overlay()->isVisible() && window.navigation().stage_reveal_animation == nullptr;
      },
      60000);
}

TEST(ArchiveInWindow, AfterASwitchTablesAndStatisticsReadTheCopyAndASwitchBackTheLiveFile) {
  pin_time_zone();
  LiveDbFolder live;
  {
    // The inner block ends the fixture's life before the window opens the same file.
    FixtureDb f(live.live_path());
    f.populate();
  }
  const QString copy = copy_path(live, QDate(2020, 3, 7));
  {
    FixtureDb f(copy);
    // One row and a pickup point of its own make the copy easy to tell from the live file: after
    // the switch the statistics must read "1 шт." and "ПВЗ №777" where the live file gives "ПВЗ
    // №50123".
    f.insert("goods_in_pick_dudov", {{"item_uid", QStringLiteral("only")}, {"price", std::int64_t{10}}});
    f.set_pickpoint(QStringLiteral(R"({"id":1,"external_id":"777","name":"Копия"})"));
  }
  config::reset_for_testing();
  config::set_current_theme(QStringLiteral("dark"));
  // The window owns the pool, while the test keeps this record of what was submitted to it. The
  // factory copies the shared pointer, so the record stays valid however long the pool lives.
  auto shared = std::make_shared<GatedWorkerPool::Shared>();
  shell::MaterialDesignApp window(false, [shared] { return std::make_unique<GatedWorkerPool>(shared); });
  window.mark_session_unlocked();  // the PIN gate is tested on its own
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The window opens the cell print section by itself after the start. The test waits for that to
  // finish, so that its own navigation doesn't overlap it.
  ASSERT_TRUE(
      wait_until([&] { return window.navigation().current_action == QLatin1String(shell::ACTION_CELL_PRINT); }, 60000));
  ASSERT_TRUE(settled(window));
  const QString warehouse = QString::fromLatin1(shell::ACTION_WAREHOUSE_BUYERS);
  const QString stats = QString::fromLatin1(shell::ACTION_PVZ_STATS);
  const QString archive_key = QString::fromLatin1(shell::ACTION_DB_SELECTOR);
  auto* pvz = qobject_cast<stats::PvzStatsPage*>(window.pages().pvz_stats_page);
  ASSERT_NE(pvz, nullptr);

  window.handle_nav_action(warehouse);
  ASSERT_TRUE(settled(window));
  ASSERT_EQ(shared->table_items, 1);
  // Argument 1 of the submitted work is the database address, so this shows which file the section
  // is loaded from without looking at its rows.
  EXPECT_EQ(shared->submitted.back().args.at(1).toString(), config::get_db_uri(live.live_path()));
  window.handle_nav_action(stats);
  ASSERT_TRUE(wait_until([&] { return pvz->loaded_once(); }, 60000));
  ASSERT_TRUE(settled(window));
  EXPECT_EQ(window.frame().stage->currentWidget(), pvz);
  EXPECT_TRUE(pvz->header_label()->text().startsWith(QStringLiteral("ПВЗ №50123")));

  window.handle_nav_action(archive_key);
  ASSERT_TRUE(settled(window));
  auto* page = qobject_cast<DbSelectorPage*>(window.pages().db_selector_page);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->card_count(), 2);
  auto* open = page->card(1)->findChild<ui::RippleButton*>(QStringLiteral("DbCardOpen"));
  ASSERT_NE(open, nullptr);
  QTest::mouseClick(open, Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return config::ACTIVE_DB_PATH() == copy; }));
  // A switch has to drop both the cached table payloads and the loaded state of the statistics.
  // Otherwise the sections would go on showing figures of the database that was just left.
  EXPECT_TRUE(window.table_road().table_payload_cache.size() == 0u);
  EXPECT_FALSE(pvz->loaded_once());

  // The table section loads again, from the copy, and so do the statistics.
  window.handle_nav_action(warehouse);
  ASSERT_TRUE(settled(window));
  // The count going from 1 to 2 proves that the section was loaded again and not shown from the
  // cache; the last visit below brings it to 3 in the same way.
  ASSERT_EQ(shared->table_items, 2);
  EXPECT_EQ(shared->submitted.back().args.at(1).toString(), config::get_db_uri(copy));
  window.handle_nav_action(stats);
  ASSERT_TRUE(wait_until([&] { return pvz->loaded_once(); }, 60000));
  EXPECT_EQ(pvz->header_label()->text(), QStringLiteral("ПВЗ №777  •  Копия"));
  EXPECT_EQ(pvz->count_label(0)->text(), QStringLiteral("1 шт."));
  ASSERT_TRUE(settled(window));

  // Back to the live file.
  window.handle_nav_action(archive_key);
  ASSERT_TRUE(settled(window));
  // The page pointer from the first visit is still good here, as the window keeps the page between
  // visits, but the button is taken from the current card.
  auto* live_open = page->card(0)->findChild<ui::RippleButton*>(QStringLiteral("DbCardOpen"));
  ASSERT_NE(live_open, nullptr);
  QTest::mouseClick(live_open, Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return config::ACTIVE_DB_PATH() == config::DB_PATH(); }));
  // The return trip is checked too: a third load must be submitted, this time with the address of
  // the live file again.
  window.handle_nav_action(warehouse);
  ASSERT_TRUE(settled(window));
  ASSERT_EQ(shared->table_items, 3);
  EXPECT_EQ(shared->submitted.back().args.at(1).toString(), config::get_db_uri(live.live_path()));
}

}  // namespace
