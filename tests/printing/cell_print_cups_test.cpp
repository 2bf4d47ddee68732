// Cell labels and isolated prints through a real spooler: a private CUPS scheduler whose raw
// queues' printers are listeners of the test, so what a printer receives is checked exactly.
#include "app/features/printing/cell_autoprint.h"
#include "app/features/printing/cell_label.h"
#include "app/features/printing/cell_label_print.h"
#include "app/features/printing/cell_print.h"
#include "app/features/printing/print_error.h"
#include "app/platform/print_spooler.h"
#include "app/services/isolated_print.h"
#include "tests/support/cups_server.h"
#include "tests/support/wait.h"

#include <QRegularExpression>
#include <QWidget>

#include <cups/cups.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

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
  // Prints `labels` on "Label_Room" through the program's own print worker and gives the outcome
  // its job reported (empty when it printed).
  static QString print_through_the_worker(const QList<QImage>& labels) {
    isolated_print::IsolatedLabelPrintJob job(labels, QStringLiteral("Label_Room"), 58, 40, nullptr);
    job.set_worker_program(QStringLiteral(VELKANO_EXECUTABLE));
    QStringList outcomes;
    QObject::connect(&job, &isolated_print::IsolatedLabelPrintJob::finished, &job,
                     [&outcomes](const QString& error) { outcomes.append(error); });
    job.start();
    EXPECT_TRUE(test_support::wait_until([&] { return !outcomes.isEmpty(); }, 120000));
    EXPECT_EQ(outcomes.size(), 1);
    return outcomes.value(0, QStringLiteral("(no outcome)"));
  }
  void set_accepting(const char* name, bool accepting) {
    QString error;
    ASSERT_TRUE(cups.set_accepting(QString::fromLatin1(name), accepting, &error)) << error.toStdString();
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
  ASSERT_EQ(print_through_the_worker({first, QImage(), second}), QString());
  const QByteArray document = cups.wait_for_job(QStringLiteral("Label_Room"), 90s);
  ASSERT_TRUE(document.startsWith("%PDF")) << document.left(64).toStdString();
  const QList<QSizeF> pages = pdf_pages(document);
  ASSERT_EQ(pages.size(), 2);
  for (const QSizeF& page : pages) {
    EXPECT_NEAR(page.width(), 58 * POINTS_PER_MM, 1.0);
    EXPECT_NEAR(page.height(), 40 * POINTS_PER_MM, 1.0);
  }
}

// The state of every job the queue was given, oldest first (the scheduler's own record).
std::vector<ipp_jstate_t> job_states(const char* queue) {
  cups_job_t* jobs = nullptr;
  const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
  std::vector<ipp_jstate_t> states;
  for (int i = 0; i < count; ++i) states.push_back(jobs[i].state);
  cupsFreeJobs(count, jobs);
  std::sort(states.begin(), states.end());
  return states;
}

// A queue that refuses jobs (cupsreject) fails the label on both roads, with the texts the
// operator is shown, and its printer gets nothing; the same queue accepting gets the label.
TEST_F(CupsPrinting, ARefusedCellLabelFailsOnBothRoadsAndAnAcceptedOneArrives) {
  struct Case {
    const char* queue;
    bool accepting;
  };
  add_queue("XP-365_Counter");  // raw road by its name
  add_queue("Counter_Driver");  // driver road: a raw queue of another name
  const std::vector<Case> cases = {
      {"XP-365_Counter", false}, {"XP-365_Counter", true}, {"Counter_Driver", false}, {"Counter_Driver", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.queue) + (c.accepting ? " accepting" : " refusing"));
    set_accepting(c.queue, c.accepting);
    const QString queue = QString::fromLatin1(c.queue);
    const int before = cups.job_count(queue);

    QWidget window;
    CellPrintPageOptions options;
    options.print_target = [queue] { return PrintTarget{queue, 58, 40}; };
    CellPrintPage page(&window, options);
    page.print_test_label();
    ASSERT_TRUE(test_support::wait_until([&] { return page.engine()->outstanding_prints() == 0; }, 120000));
    if (c.accepting) {
      EXPECT_EQ(page.engine()->status().title, QStringLiteral("Ячейка 123 напечатана"));
      const QByteArray job = cups.wait_for_job(queue, 90s);
      if (queue.startsWith(QLatin1String("XP-365"))) {
        EXPECT_EQ(job, build_tspl_job(QStringLiteral("123"), 58, 40));
      } else {
        EXPECT_TRUE(job.startsWith("%PDF")) << job.left(64).toStdString();
      }
    } else {
      EXPECT_EQ(page.engine()->status().title, QStringLiteral("Печать не выполнена"));
      EXPECT_EQ(page.engine()->status().detail, QStringLiteral("Не удалось напечатать 123. Проверьте принтер."));
      EXPECT_EQ(print_on_print_thread(QStringLiteral("7"), queue, 58, 40).isEmpty(), false);
      EXPECT_EQ(cups.job_count(queue), before) << "nothing reached the printer";
    }
    page.shutdown();
  }
  EXPECT_EQ(print_on_print_thread(QStringLiteral("7"), QStringLiteral("Counter_Driver"), 58, 40), QString())
      << "accepting again";
  set_accepting("Counter_Driver", false);
  EXPECT_EQ(print_on_print_thread(QStringLiteral("7"), QStringLiteral("Counter_Driver"), 58, 40),
            QStringLiteral("принтер не принял задание печати"));
}

TEST_F(CupsPrinting, TheIsolatedWorkersJobToARefusingQueueFails) {
  add_queue("Label_Room");
  set_accepting("Label_Room", false);
  QImage label(400, 550, QImage::Format_RGB888);
  label.fill(Qt::black);
  EXPECT_EQ(print_through_the_worker({label}), QStringLiteral("принтер не принял задание печати"));
  EXPECT_EQ(cups.job_count(QStringLiteral("Label_Room")), 0);
}

// A raw document that ends unfinished (the spooler took too little, or a write failed) is
// cancelled: none of its bytes reach the printer, and the next job arrives whole and alone.
TEST_F(CupsPrinting, AnUnfinishedRawDocumentIsCancelledAndNeverPrinted) {
  add_queue("XP-365_Counter");
  const QByteArray full = build_tspl_job(QStringLiteral("217"), 58, 40);
  std::thread([&] {
    auto document = platform::print_spooler().start_raw_document("XP-365_Counter", "WB ячейка 217");
    document->write(reinterpret_cast<const std::uint8_t*>(full.constData()), static_cast<std::size_t>(full.size() / 2));
  }).join();
  ASSERT_TRUE(test_support::wait_until(
      [] {
        const auto states = job_states("XP-365_Counter");
        return states.size() == 1 && states[0] >= IPP_JSTATE_STOPPED;
      },
      60000));
  EXPECT_EQ(job_states("XP-365_Counter"), std::vector<ipp_jstate_t>{IPP_JSTATE_CANCELED});

  ASSERT_EQ(print_on_print_thread(QStringLiteral("217"), QStringLiteral("XP-365_Counter"), 58, 40), QString());
  EXPECT_EQ(cups.wait_for_job(QStringLiteral("XP-365_Counter"), 90s), full);
  EXPECT_EQ(cups.job_count(QStringLiteral("XP-365_Counter")), 1);
}

}  // namespace
