// The daily copy of the live file.
// 1. The whole copy of a 50k-goods point (perform_daily_backup: the lock-free read of the live
//    file with the online backup into the temporary file, quick_check, the flush, the rename)
//    against a plain copy of the file's bytes, in the same run; and the part of it during which
//    the live file is read (from the opening of its connection to the end of the backup), which has
//    to fall between two of RU Zadar's commits.
// 2. That read for points of several sizes, and from its rate the largest point whose read fits
//    the gap between two commits at 10 a second (100 ms less the commit's own time, as the writer
//    process measures it beside the copies).
// 3. Beside the writer process at 10 commits a second, for each size: how many tries make a copy
//    (a try reads the file up to the road's four times).
// Timings go to stdout as bench rows; the rates and the estimate, which are no times, to stderr.
#include "app/config/config.h"
#include "app/data/db/consistent_read.h"
#include "app/data/db/daily_backup.h"
#include "app/data/db/errors.h"
#include "bench/bench_report.h"
#include "bench/live_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

using namespace velkano;

namespace {

using Clock = std::chrono::steady_clock;

double megabytes(const QString& path) { return static_cast<double>(QFileInfo(path).size()) / (1024.0 * 1024.0); }

// The time the last read of the live file took, from its connection's opening to the end of the
// job (the road's seams); kept for the copy that just ran.
class ReadWindow {
 public:
  ReadWindow() {
    db::set_opened_hook([this] { opened_ = Clock::now().time_since_epoch().count(); });
    db::set_after_read_hook([this] {
      last_ = std::chrono::duration<double, std::milli>(
                  Clock::duration(Clock::now().time_since_epoch().count() - opened_.load()))
                  .count();
    });
  }
  ~ReadWindow() {
    db::set_opened_hook({});
    db::set_after_read_hook({});
  }
  double last_ms() const { return last_; }

 private:
  std::atomic<Clock::rep> opened_{0};
  std::atomic<double> last_{0};
};

// One copy of today, made from nothing: returns its time; `read_ms` gets the time the live file
// was read.
double copy_once(const ReadWindow& window, double& read_ms) {
  QDir(config::BACKUP_DIR()).removeRecursively();
  const auto start = Clock::now();
  if (!db::perform_daily_backup()) throw std::runtime_error("no copy was made");
  read_ms = window.last_ms();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
  double copy_ms = 0;
  double read_ms = 0;
  double plain_ms = 0;
};

// The copy and the plain byte copy in turns, so that both see the same state of the machine.
Figures measure(const QString& live, const QTemporaryDir& dir, int rounds) {
  const QString plain = QDir(dir.path()).filePath(QStringLiteral("plain-copy.sqlite"));
  ReadWindow window;
  std::vector<double> copies, reads, plains;
  for (int i = 0; i < rounds + 1; ++i) {
    double read_ms = 0;
    const double copy_ms = copy_once(window, read_ms);
    const auto start = Clock::now();
    QFile::remove(plain);
    if (!QFile::copy(live, plain)) throw std::runtime_error("the plain copy failed");
    const double plain_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (i == 0) continue;  // the first of each warms the caches
    copies.push_back(copy_ms);
    reads.push_back(read_ms);
    plains.push_back(plain_ms);
  }
  QFile::remove(plain);
  return {bench::median(copies), bench::median(reads), bench::median(plains)};
}

// Copies back to back beside the writer process at `pace` commits a second for `seconds`; counts
// the tries that made a copy and those the road refused.
bench::WriterReport copies_beside_writer(const QString& live, double seconds, double pace, int& made,
                                         int& refused_tries) {
  QProcess writer;
  QByteArray out;
  bench::start_live_writer(writer, out, live, seconds, pace);
  made = 0;
  refused_tries = 0;
  while (writer.state() != QProcess::NotRunning) {
    QDir(config::BACKUP_DIR()).removeRecursively();
    try {
      if (db::perform_daily_backup()) ++made;
    } catch (const db::DatabaseError& e) {
      if (!e.transient()) throw;
      ++refused_tries;
    }
    writer.waitForFinished(0);
  }
  if (writer.exitCode() != 0) throw std::runtime_error(writer.readAllStandardError().toStdString());
  out += writer.readAllStandardOutput();
  return bench::writer_report(out);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const QString live = QDir(dir.path()).filePath(QStringLiteral("wb_dudov_db.sqlite"));
  qputenv("WB_DUDOV_DB_PATH", live.toUtf8());
  config::reset_for_testing();
  try {
    bench::make_working_point(live, 50000);
    const Figures point = measure(live, dir, 7);
    std::fprintf(stderr, "daily_copy_bench: the 50k-goods point is %.1f MB\n", megabytes(live));
    bench::print({"daily copy 50k goods", point.copy_ms, "plain copy of the file's bytes", point.plain_ms});
    bench::print(
        {"daily copy 50k goods: live file read", point.read_ms, "plain copy of the file's bytes", point.plain_ms});

    // The read against the size, and beside a writer at 10 commits a second.
    constexpr double kPace = 10;
    constexpr double kSeconds = 15;
    double best_rate = 0;  // MB per ms of the read
    double commit_ms = 0;
    for (const int goods : {5000, 20000, 50000, 100000}) {
      bench::make_working_point(live, goods);
      const double mb = megabytes(live);
      const Figures figures = measure(live, dir, 5);
      bench::print({"daily copy " + std::to_string(goods / 1000) + "k goods (" + std::to_string(int(mb + 0.5)) +
                        " MB): live file read",
                    figures.read_ms, "plain copy of the file's bytes", figures.plain_ms});
      best_rate = std::max(best_rate, mb / figures.read_ms);
      int made = 0;
      int refused_tries = 0;
      const bench::WriterReport run = copies_beside_writer(live, kSeconds, kPace, made, refused_tries);
      commit_ms = std::max(commit_ms, run.p50_ms);
      std::fprintf(stderr,
                   "daily_copy_bench: %dk goods, %.1f MB, read %.1f ms: beside %d commits in %.0f s, %d of %d tries "
                   "made a copy; refused commits %d\n",
                   goods / 1000, mb, figures.read_ms, run.commits, kSeconds, made, made + refused_tries, run.refused);
    }
    const double gap_ms = 1000.0 / kPace - commit_ms;
    std::fprintf(stderr,
                 "daily_copy_bench: at %.0f commits a second (commit p50 %.1f ms) a read of up to %.0f ms fits "
                 "between two commits: a point of about %.0f MB at %.2f MB/ms\n",
                 kPace, commit_ms, gap_ms, gap_ms * best_rate, best_rate);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "daily_copy_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
