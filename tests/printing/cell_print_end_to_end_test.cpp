// Scan to label through the whole program: the main window with its real worker processes, the
// raw print road to a private CUPS scheduler, a simulated keyboard and RU Zadar window, and RU
// Zadar's writer as a process of its own.
#include "app/config/config.h"
#include "app/features/printing/cell_autoprint.h"
#include "app/features/printing/cell_label.h"
#include "app/features/printing/cell_label_print.h"
#include "app/features/printing/cell_print.h"
#include "app/services/background/process_pool.h"
#include "app/shell/main_window.h"
#include "app/ui/widgets/controls/toggle.h"
#include "tests/support/cups_server.h"
#include "tests/support/fixture_db.h"
#include "tests/support/live_db.h"
#include "tests/support/shown_window.h"
#include "tests/support/simulated_desktop.h"
#include "tests/support/wait.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace velkano {
namespace {

using namespace std::chrono_literals;
using test_support::wait_until;

TEST(CellPrintEndToEnd, AScannedStickerPrintsItsCellWhenRuZadarAssignsIt) {
  test_support::PrivateCupsServer cups;
  QString error;
  ASSERT_TRUE(cups.start(&error)) << error.toStdString();
  // The name marks an XPrinter-class printer: the raw TSPL road.
  const QString queue = QStringLiteral("XPrinter_Cell");
  ASSERT_TRUE(cups.add_raw_queue(queue, &error)) << error.toStdString();
  ASSERT_TRUE(cups.set_default(queue));

  test_support::LiveDbFolder live;
  test_support::FixtureDb(live.live_path()).close();
  config::reset_for_testing();
  test_support::SimulatedKeyboard keyboard;
  test_support::SimulatedWindowsScope desktop;
  desktop.windows().show(test_support::ru_zadar_window(), test_support::ru_zadar_client(1280, 800, 96, 60));

  shell::MaterialDesignApp window(false, [] {
    background::ProcessPoolOptions options;
    options.program = QStringLiteral(VELKANO_EXECUTABLE);
    return std::make_unique<background::ProcessWorkerPool>(options);
  });
  ASSERT_TRUE(test_support::show_and_open_first_section(window));
  printing::CellPrintPage* page = window.pages().cell_print_page;
  ASSERT_TRUE(page->toggle()->isChecked()) << "automatic printing is on at start";
  ASSERT_TRUE(wait_until([&] { return page->engine()->monitor_ready() && keyboard.running_readers() == 1; }, 20000));

  // The sticker of 1234567890 while RU Zadar shows its acceptance tab.
  keyboard.scan(QStringLiteral("AEmWAtIV"));
  ASSERT_TRUE(wait_until([&] { return page->engine()->pending_scans().size() == 1; }));

  std::vector<std::pair<long long, QString>> statuses;
  QObject::connect(page->engine(), &printing::CellAutoprintEngine::status_changed, page,
                   [&](const QString& mode, const QString& title, const QString&) {
                     statuses.emplace_back(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count(),
                                           mode + QStringLiteral(": ") + title);
                   });
  QProcess writer;
  writer.start(QStringLiteral(VELKANO_CELL_WRITER_PROBE),
               {live.live_path(), QStringLiteral("A-17"), QStringLiteral("AEmWAtIV")});
  ASSERT_TRUE(writer.waitForFinished(30000));
  ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
  const QByteArray said = writer.readAllStandardOutput().trimmed();
  ASSERT_TRUE(said.startsWith("committed ")) << said.toStdString();
  const long long committed_ns = said.mid(10).toLongLong();

  // The engine runs on this thread's event loop: wait with events, then take the job's bytes.
  ASSERT_TRUE(wait_until([&] { return cups.job_count(queue) > 0; }, 60000))
      << page->engine()->status().title.toStdString();
  const long long arrived_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  const QByteArray job = cups.wait_for_job(queue, 30s);
  EXPECT_EQ(job, printing::build_tspl_job(QStringLiteral("A-17"), 58, 40));
  ASSERT_TRUE(wait_until([&] { return page->engine()->outstanding_prints() == 0; }));
  EXPECT_EQ(page->engine()->status().title, QStringLiteral("Ячейка A-17 напечатана повторно"));

  // The scheduler's own share, for the figure printed below: the same job handed to it directly.
  const auto direct_start = std::chrono::steady_clock::now();
  std::thread direct([&] { printing::print_cell_labels_job(QStringLiteral("A-17"), queue, 58, 40); });
  direct.join();
  ASSERT_TRUE(wait_until([&] { return cups.job_count(queue) > 1; }, 60000));
  const auto direct_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - direct_start).count();
  EXPECT_EQ(cups.wait_for_job(queue, 30s), printing::build_tspl_job(QStringLiteral("A-17"), 58, 40));
  std::printf("commit to job arrival: %.1f ms; the same job printed directly, call to arrival: %.1f ms\n",
              (arrived_ns - committed_ns) / 1e6, direct_ms);
  for (const auto& [at, what] : statuses)
    std::printf("  %+.1f ms %s\n", (at - committed_ns) / 1e6, what.toUtf8().constData());
  RecordProperty("commit_to_job_ms", std::to_string((arrived_ns - committed_ns) / 1000000));
  RecordProperty("direct_print_to_job_ms", std::to_string(static_cast<long long>(direct_ms)));
  window.close();
}

}  // namespace
}  // namespace velkano
