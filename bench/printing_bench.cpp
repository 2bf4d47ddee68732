// Printing: the first TSPL job of a cell label (label drawn, shrunk and thresholded) beside the
// same cell's job from the caches; and the isolated print worker's wall time, from start() to
// finished, for 1 and 4 labels beside a bare start of the same executable that exits at once (a
// job it refuses before any Qt object exists). The worker prints to a raw queue of a private CUPS
// scheduler when one can be started here (root and cups installed), else to a printer that does
// not exist (then the figure holds everything but the driver's own work).
#include "app/features/printing/cell_label.h"
#include "app/services/isolated_print.h"
#include "bench/bench_report.h"
#include "tests/support/cups_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace velkano;

namespace {

double run_isolated_job(const QString& executable, const QString& printer, int labels) {
  QList<QImage> images;
  for (int i = 0; i < labels; ++i) {
    QImage image(464, 320, QImage::Format_RGB888);
    image.fill(i % 2 ? Qt::white : Qt::black);
    images.append(image);
  }
  isolated_print::IsolatedLabelPrintJob job(images, printer, 58, 40, nullptr);
  job.set_worker_program(executable);
  bool done = false;
  QObject::connect(&job, &isolated_print::IsolatedLabelPrintJob::finished, &job, [&done](const QString& error) {
    if (!error.isEmpty()) std::fprintf(stderr, "print worker: %s\n", error.toUtf8().constData());
    done = true;
  });
  QElapsedTimer clock;
  clock.start();
  job.start();
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

double bare_start(const QString& executable) {
  QProcess process;
  QElapsedTimer clock;
  clock.start();
  process.start(executable, {QStringLiteral("--wb-print-worker"), QStringLiteral("/nonexistent/vlk_print_x/job.json")});
  process.waitForFinished(60000);
  return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  int serial = 0;
  const double first = bench::median_ms(
      [&] {
        printing::clear_cell_label_caches();
        printing::build_tspl_job(QString::number(100 + serial++), 58, 40);
      },
      15);
  printing::build_tspl_job(QStringLiteral("217"), 58, 40);
  const double cached = bench::median_ms([] { printing::build_tspl_job(QStringLiteral("217"), 58, 40); }, 15, 50);
  bench::print({"cell label 58x40: first TSPL job of a cell", first, "same cell again (cached)", cached});

  const QString executable = QStringLiteral(VELKANO_EXECUTABLE);
  QString printer = QStringLiteral("Нет такого принтера");
  std::unique_ptr<test_support::PrivateCupsServer> cups = std::make_unique<test_support::PrivateCupsServer>();
  QString error;
  if (cups->start(&error) && cups->add_raw_queue(QStringLiteral("Bench_Labels"), &error)) {
    printer = QStringLiteral("Bench_Labels");
  } else {
    std::fprintf(stderr, "no private CUPS scheduler (%s): the worker prints to a missing printer\n",
                 error.toUtf8().constData());
    cups.reset();
  }
  const char* where = cups ? "raw CUPS queue" : "missing printer";

  const double bare = bench::median_ms([&] { bare_start(executable); }, 7);
  for (const int labels : {1, 4}) {
    // Timed from start() to finished; the spooler's delivery to the queue's printer is awaited
    // outside the figure.
    std::vector<double> times;
    for (int run = 0; run < 7; ++run) {
      times.push_back(run_isolated_job(executable, printer, labels));
      if (cups) cups->wait_for_job(printer, std::chrono::seconds(60));
    }
    std::sort(times.begin(), times.end());
    const double worker = times[times.size() / 2];
    const std::string name = "print worker, " + std::to_string(labels) + " label(s) to a " + where;
    bench::print({name, worker, "bare start of the executable", bare});
  }
  return 0;
}
