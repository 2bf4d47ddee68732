// The cell page while it watches: RU Zadar's live file removed under it, with the page's own
// 30 ms poll and a clock of the test.
#include "app/features/printing/cell_autoprint.h"
#include "app/features/printing/cell_print.h"
#include "app/features/printing/status_card.h"
#include "app/ui/widgets/controls/toggle.h"
#include "tests/support/fixture_db.h"
#include "tests/support/live_db.h"
#include "tests/support/simulated_desktop.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace velkano::printing {
namespace {

using test_support::wait_until;

// The file removed while the page watches: the card stays ready while that may be a write of RU
// Zadar's, then says that nothing prints and why, keeps saying so over a scan, and prints the
// scan once the file is back with its cell.
TEST(CellPageWatch, ARemovedFileIsToldOnTheCardAfterTheBoundAndAScanPrintsOnceItIsBack) {
  test_support::LiveDbFolder live;
  auto db = std::make_unique<test_support::FixtureDb>(live.live_path());
  test_support::SimulatedKeyboard keyboard;
  QWidget window;
  QStringList printed;
  std::atomic<double> clock{700.0};
  CellPrintPageOptions options;
  options.clock = [&clock] { return clock.load(); };
  options.print_cell = [&window, &printed](const QString& cell, const PrintTarget&) {
    QMetaObject::invokeMethod(&window, [&printed, cell] { printed << cell; });
  };
  auto page = std::make_unique<CellPrintPage>(&window, options);
  window.resize(1000, 760);
  page->resize(window.size());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  AnimatedAutoPrintStatus* card = page->status_card();
  page->toggle()->setChecked(true);
  ASSERT_TRUE(wait_until([&] { return card->title() == "Готово к приёмке"; }, 30000));

  db.reset();
  QFile::remove(live.live_path());
  const int reads = page->engine()->full_lookups_started();
  ASSERT_TRUE(wait_until([&] { return page->engine()->full_lookups_started() >= reads + 3; }, 30000));
  EXPECT_EQ(card->title(), "Готово к приёмке");

  clock = clock + CellAutoprintEngine::UNREADABLE_AFTER_SECONDS;
  ASSERT_TRUE(wait_until([&] { return card->title() == CellAutoprintEngine::UNREADABLE_TITLE; }, 30000));
  EXPECT_EQ(card->mode(), "error");
  EXPECT_EQ(card->detail(), "Файл RU Zadar не найден или не открывается. Повторяю попытку");

  page->engine()->_on_scanner_code(QStringLiteral("BACK-1"));
  const int targeted = page->engine()->targeted_lookups_started();
  ASSERT_TRUE(wait_until([&] { return page->engine()->targeted_lookups_started() >= targeted + 2; }, 30000));
  EXPECT_EQ(card->title(), CellAutoprintEngine::UNREADABLE_TITLE);
  EXPECT_EQ(page->engine()->pending_scans().size(), 1u);

  db = std::make_unique<test_support::FixtureDb>(live.live_path());
  db->insert("goods_in_pick_dudov", {{"cell", QStringLiteral("B-7")},
                                     {"scanned_code", QStringLiteral("BACK-1")},
                                     {"status", QStringLiteral("GOODS_READY")}});
  ASSERT_TRUE(wait_until([&] { return printed == QStringList{"B-7"}; }, 30000));
  ASSERT_TRUE(wait_until([&] { return card->title() == "Ячейка B-7 напечатана повторно"; }));
  ASSERT_TRUE(wait_until([&] { return card->title() == "Готово к приёмке"; }, 30000));
  page->shutdown();
}

}  // namespace
}  // namespace velkano::printing
