// The two statistics queries on a 100k-goods pickup point beside a bare scan of the same tables,
// and the delivery analytics render of 365 and 3,000 days: the longest stall of the interface
// thread while the cards are built (target: none over 16 ms) and the total time.
#include "app/config/config.h"
#include "app/data/stats/stats_queries.h"
#include "app/features/statistics/delivery_analytics_page.h"
#include "app/ui/styles.h"
#include "bench/bench_report.h"
#include "tests/support/fixture_db.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

using namespace velkano;

namespace {

// Steps through every row of the tables, reading each column once: what any query over them
// must at least do.
void bare_scan(const QByteArray& uri, const std::vector<const char*>& tables) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  for (const char* table : tables) {
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = std::string("SELECT * FROM \"") + table + "\"";
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    long long sink = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const int n = sqlite3_column_count(stmt);
      for (int c = 0; c < n; ++c) sink += sqlite3_column_bytes(stmt, c);
    }
    sqlite3_finalize(stmt);
    if (sink < 0) std::fputs("", stderr);  // keeps the reads
  }
  sqlite3_close_v2(db);
}

void bench_queries(const QString& path) {
  const QString uri = config::get_db_uri(path);
  const QByteArray bare_uri = (config::file_uri(path) + QStringLiteral("?mode=ro")).toUtf8();
  const double pvz = bench::median_ms([&] { data::stats::query_pvz_stats(uri); }, 7);
  const double pvz_bare = bench::median_ms(
      [&] {
        bare_scan(bare_uri, {"goods_in_pick_dudov", "goods_on_way", "goods_not_in_pickpoint", "returned_goods",
                             "goods_for_actualization", "sticker pool", "surpluses", "delivered_orders_goods"});
      },
      7);
  bench::print({"PVZ statistics query, 100k goods", pvz, "bare scan of its tables", pvz_bare});
  const double days = bench::median_ms([&] { data::stats::query_delivery_analytics(uri); }, 7);
  const double days_bare = bench::median_ms(
      [&] {
        bare_scan(bare_uri, {"delivered_orders_goods", "goods_in_pick_dudov"});
      },
      7);
  bench::print({"delivery analytics query, 100k goods", days, "bare scan of its tables", days_bare});
}

stats::DeliveryAnalyticsPage::Rows make_days(int n) {
  stats::DeliveryAnalyticsPage::Rows rows;
  const QDate first(2026, 3, 15);
  for (int i = 0; i < n; ++i) {
    rows.push_back(
        {first.addDays(-i).toString(QStringLiteral("yyyy-MM-dd")), 20 + (i * 7) % 180, 1500.0 * i, 3 + i % 40});
  }
  return rows;
}

// The page in a window styled as the program styles its main window (its scroll bars among it).
struct PageWindow {
  PageWindow() {
    window.setStyleSheet(ui::get_app_stylesheet(config::CURRENT_THEME()));
    window.resize(1200, 700);
    page = new stats::DeliveryAnalyticsPage(&window);
    page->resize(1200, 700);
    window.show();
    QApplication::processEvents();
  }
  QWidget window;
  stats::DeliveryAnalyticsPage* page = nullptr;
};

// The program renders the page in a process that has long drawn its window: fonts loaded, glyphs
// and style sheets cached. One render on a page of its own, not measured, brings this process
// there too; each measured render then builds a fresh page of its own.
void warm_up_render() {
  PageWindow shown;
  bool done = false;
  QObject::connect(shown.page, &stats::DeliveryAnalyticsPage::load_finished, [&] { done = true; });
  shown.page->load_analytics(true, make_days(60));
  while (!done) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QApplication::processEvents();
}

void bench_render(int days) {
  PageWindow shown;
  stats::DeliveryAnalyticsPage* page = shown.page;
  const auto rows = make_days(days);

  // A 1 ms heartbeat on the interface thread: the longest gap between two beats is the longest
  // time the thread could not answer.
  QElapsedTimer clock;
  qint64 last = 0;
  qint64 longest = 0;
  QTimer beat;
  beat.setTimerType(Qt::PreciseTimer);
  beat.setInterval(1);
  QObject::connect(&beat, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  bool done = false;
  QObject::connect(page, &stats::DeliveryAnalyticsPage::load_finished, [&] { done = true; });
  clock.start();
  beat.start();
  last = clock.nsecsElapsed();
  page->load_analytics(true, rows);
  while (!done) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // The frame that paints the finished content belongs to the render too, and so does the time
  // from the last beat to its end (no beat may come after it).
  QApplication::processEvents();
  const qint64 end = clock.nsecsElapsed();
  longest = std::max(longest, end - last);
  const double total = static_cast<double>(end) / 1e6;
  beat.stop();
  bench::print({"analytics render " + std::to_string(days) + " days: longest stall", static_cast<double>(longest) / 1e6,
                "one 16 ms frame (target)", 16.0});
  bench::print({"analytics render " + std::to_string(days) + " days: total", total, "batches x 16 ms frame",
                16.0 * page->batches_run()});
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // "render" skips the queries (and their 100k-goods fixture) and measures the render only.
  if (QCoreApplication::arguments().contains(QStringLiteral("render"))) {
    warm_up_render();
    bench_render(365);
    bench_render(3000);
    return 0;
  }
  QTemporaryDir dir;
  const QString path = QDir(dir.path()).filePath(QStringLiteral("stats.sqlite"));
  {
    test_support::FixtureDb fixture(path);
    test_support::FixtureScale scale;
    scale.goods_in_point = 100000;
    scale.clients = 20000;
    scale.cells = 2000;
    scale.goods_on_way = 20000;
    scale.issued = 100000;
    scale.issued_days = 365;
    fixture.populate(scale);
  }
  bench_queries(path);
  warm_up_render();
  bench_render(365);
  bench_render(3000);
  return 0;
}
