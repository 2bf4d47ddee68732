// Cell labels and isolated prints through a real spooler: a private CUPS scheduler whose raw
// queues' printers are listeners of the test, so what a printer receives is checked exactly.
#include "app/features/printing/cell_label.h"
#include "app/features/printing/cell_label_print.h"
#include "app/features/printing/print_error.h"
#include "app/platform/print_spooler.h"
#include "app/services/isolated_print.h"
#include "tests/support/cups_server.h"
#include "tests/support/wait.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace velkano;
using namespace velkano::printing;
using test_support::PrivateCupsServer;

struct CupsPrinting : ::testing::Test {
  void SetUp() override {
    QString error;
    ASSERT_TRUE(cups.start(&error)) << error.toStdString();
    platform::set_print_spooler(nullptr);  // the system's: CUPS at this server
    clear_cell_printer_caches();
  }
  void TearDown() override { clear_cell_printer_caches(); }

  void add_queue(const char* name) {
    QString error;
    ASSERT_TRUE(cups.add_raw_queue(QString::fromLatin1(name), &error)) << error.toStdString();
  }

  PrivateCupsServer cups;
};

// The page boxes of a PDF, in points.
QList<QSizeF> pdf_pages(const QByteArray& pdf) {
  QList<QSizeF> pages;
  static const QRegularExpression box(QStringLiteral(R"(/MediaBox \[\s*0\s+0\s+([0-9.]+)\s+([0-9.]+)\s*\])"));
  auto it = box.globalMatch(QString::fromLatin1(pdf));
  while (it.hasNext()) {
    const auto m = it.next();
    pages.append(QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()));
  }
  return pages;
}

constexpr double POINTS_PER_MM = 72.0 / 25.4;

// Prints as the cell page does: on a thread of its own, not the interface thread. The failure's
// text, empty on success.
QString print_on_print_thread(const QString& cell, const QString& setting, double width, double height) {
  QString failure;
  std::thread thread([&] {
    try {
      if (!print_cell_labels_job(cell, setting, width, height)) failure = QStringLiteral("false");
    } catch (const PrintError& error) {
      failure = error.message();
    } catch (const std::exception& error) {
      failure = QString::fromUtf8(error.what());
    }
  });
  thread.join();
  return failure;
}

TEST_F(CupsPrinting, ACellLabelOnTheRawRoadArrivesByteForByte) {
  add_queue("XP-365B");
  add_queue("Counter_XPrinter");
  ASSERT_TRUE(cups.set_default(QStringLiteral("Counter_XPrinter")));

  ASSERT_EQ(print_on_print_thread(QStringLiteral("217"), QStringLiteral("XP-365B"), 58, 40), QString());
  EXPECT_EQ(cups.wait_for_job(QStringLiteral("XP-365B"), 90s), build_tspl_job(QStringLiteral("217"), 58, 40));

  // A blank setting prints on the default printer, also by the raw road.
  ASSERT_EQ(print_on_print_thread(QStringLiteral("1234567"), QString(), 100, 150), QString());
  EXPECT_EQ(cups.wait_for_job(QStringLiteral("Counter_XPrinter"), 90s),
            build_tspl_job(QStringLiteral("1234567"), 100, 150));
  EXPECT_EQ(cups.job_count(QStringLiteral("XP-365B")), 1);
}

TEST_F(CupsPrinting, ARawQueueOfAnotherNameTakesTheDriverRoadOnTheExactPage) {
  add_queue("Counter");
  // The queue's driver is "Local Raw Printer": no raw TSPL.
  EXPECT_EQ(choose_cell_print_road(QStringLiteral("Counter")).road, CellPrintRoad::Driver);
  ASSERT_EQ(print_on_print_thread(QStringLiteral("42"), QStringLiteral("Counter"), 58, 40), QString());
  const QByteArray document = cups.wait_for_job(QStringLiteral("Counter"), 90s);
  ASSERT_TRUE(document.startsWith("%PDF")) << document.left(64).toStdString();
  const QList<QSizeF> pages = pdf_pages(document);
  ASSERT_EQ(pages.size(), 1);
  EXPECT_NEAR(pages[0].width(), 58 * POINTS_PER_MM, 1.0);
  EXPECT_NEAR(pages[0].height(), 40 * POINTS_PER_MM, 1.0);
}

TEST_F(CupsPrinting, TheIsolatedWorkerPrintsEveryLabelOnItsOwnPage) {
  add_queue("Label_Room");
  QImage first(400, 550, QImage::Format_RGB888);
  first.fill(Qt::black);
  QImage second(300, 200, QImage::Format_RGB888);
  second.fill(Qt::white);
  isolated_print::IsolatedLabelPrintJob job({first, QImage(), second}, QStringLiteral("Label_Room"), 58, 40, nullptr);
  job.set_worker_program(QStringLiteral(VELKANO_EXECUTABLE));
  QStringList outcomes;
  QObject::connect(&job, &isolated_print::IsolatedLabelPrintJob::finished, &job,
                   [&outcomes](const QString& error) { outcomes.append(error); });
  job.start();
  ASSERT_TRUE(test_support::wait_until([&] { return !outcomes.isEmpty(); }, 120000));
  EXPECT_EQ(outcomes, QStringList{QString()});
  const QByteArray document = cups.wait_for_job(QStringLiteral("Label_Room"), 90s);
  ASSERT_TRUE(document.startsWith("%PDF")) << document.left(64).toStdString();
  const QList<QSizeF> pages = pdf_pages(document);
  ASSERT_EQ(pages.size(), 2);
  for (const QSizeF& page : pages) {
    EXPECT_NEAR(page.width(), 58 * POINTS_PER_MM, 1.0);
    EXPECT_NEAR(page.height(), 40 * POINTS_PER_MM, 1.0);
  }
}

}  // namespace
