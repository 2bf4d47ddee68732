// The real main window, offscreen, with the program's own worker processes, opening "Склад",
// "В пути", "Выданные" and "Статистика" of a working point while RU Zadar's writer (a process of
// its own, tests/support/live_writer_probe.cpp) commits a small transaction 10 times a second (or
// at the pace given), against the same openings on the quiet file; then the peak memory of the main process and of the
// worker processes, each configuration in a process of its own so that each peak is its own. The PIN is taken as
// entered: a first visit is timed from the click to the section shown with its rows (or figures) and the reveal ended.
// Usage: bench_sections_beside_writer [ROUNDS] [PACE] (default 3 rounds, whose medians are
// printed, and 10 commits a second).
#include "app/config/config.h"
#include "app/data/models/table_model.h"
#include "app/features/statistics/pvz_stats_page.h"
#include "app/services/background/process_pool.h"
#include "app/shell/main_window.h"
#include "app/shell/sections.h"
#include "app/ui/widgets/loading/loading_overlay.h"
#include "bench/bench_report.h"
#include "bench/live_writer.h"
#include "bench/window_bench_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace velkano;
using bench::ms_since;
using bench::spin_until;

namespace {

using Clock = std::chrono::steady_clock;

struct Point {
  const char* name;
  double factor;  // of bench::make_counter_point
};
const Point kPoints[] = {{"16 MB", 0.826}, {"43 MB", 2.22}};

const char* const kSections[] = {shell::ACTION_WAREHOUSE_BUYERS, shell::GOODS_ON_WAY, shell::GOODS_NOT_IN_PICKPOINT,
                                 shell::ACTION_PVZ_STATS};

// A memory line of a process's status in MiB (VmHWM: the peak, VmRSS: now); 0 when it cannot be
// read.
double status_mib(qint64 pid, const QByteArray& field) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(field + ':'))
      return line.mid(field.size() + 1).trimmed().split(' ').front().toDouble() / 1024.0;
  }
  return 0;
}
double peak_mib(qint64 pid) { return status_mib(pid, "VmHWM"); }

// One configuration, in this process: prints "<key>\t<value>" lines.
int scenario(const QString& database, double pace) {
  shell::MaterialDesignApp window(false);
  window.mark_session_unlocked();
  window.show();
  spin_until([&] { return window.navigation().current_action == QLatin1String(shell::ACTION_CELL_PRINT); });
  const auto settled = [&] {
    return !window.stage_loading_overlay()->isVisible() && window.navigation().stage_reveal_animation == nullptr;
  };
  spin_until(settled);
  spin_until([&] { return window.pools().table_warm_future.done(); }, 60000);

  QProcess writer;
  QByteArray out;
  if (pace > 0) bench::start_live_writer(writer, out, database, 600, pace, true);
  auto* pvz = qobject_cast<stats::PvzStatsPage*>(window.pages().pvz_stats_page);
  bool told_writing = false;
  for (const char* key : kSections) {
    const QString section = QString::fromLatin1(key);
    const bool table = section != QLatin1String(shell::ACTION_PVZ_STATS);
    const auto shown = [&] {
      if (!settled()) return false;
      if (table) {
        return window.table_view_state().shown_section == section && !window.table_view_state().status_row_shown &&
               window.model()->rowCount() > 0;
      }
      return pvz != nullptr && pvz->loaded_once();
    };
    const auto start = Clock::now();
    window.handle_nav_action(section);
    spin_until([&] { return window.stage_loading_overlay()->isVisible(); }, 100);
    spin_until(
        [&] {
          if (table ? window.table_view_state().status_row_shown : (pvz && pvz->shows_writing())) told_writing = true;
          return shown();
        },
        120000);
    std::printf("open %s\t%.1f\n", key, shown() ? ms_since(start) : -1.0);
  }
  std::printf("main peak after the openings\t%.1f\n", peak_mib(QCoreApplication::applicationPid()));
  // The warehouse again, reloaded silently at every change the poll sees, for ten seconds.
  window.handle_nav_action(QString::fromLatin1(shell::ACTION_WAREHOUSE_BUYERS));
  spin_until([] { return false; }, 10000);
  std::printf("told writing\t%d\n", told_writing ? 1 : 0);
  std::printf("main peak\t%.1f\n", peak_mib(QCoreApplication::applicationPid()));
  double worker = 0;
  if (const auto* pool = dynamic_cast<const background::ProcessWorkerPool*>(window.pools().table_executor.get())) {
    for (const qint64 pid : pool->worker_pids()) worker = std::max(worker, peak_mib(pid));
  }
  std::printf("worker peak\t%.1f\n", worker);
  std::printf("main resident at the end\t%.1f\n", status_mib(QCoreApplication::applicationPid(), "VmRSS"));
  std::fflush(stdout);
  if (pace > 0) {
    writer.kill();
    writer.waitForFinished(30000);
    out += writer.readAllStandardOutput();
  }
  window._shutdown_background_services();
  return 0;
}

std::map<std::string, double> run_child(const QString& self, const QString& point_file, double pace) {
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(self, {QStringLiteral("--scenario"), point_file, QString::number(pace)});
  if (!child.waitForFinished(600000) || child.exitCode() != 0) throw std::runtime_error("a scenario failed");
  std::map<std::string, double> values;
  for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> parts = line.split('\t');
    if (parts.size() == 2) values[parts[0].toStdString()] = parts[1].toDouble();
  }
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  if (int code = 0; bench::run_as_pool_worker(argc, argv, code)) return code;
  QTemporaryDir dir;
  const QString database = bench::use_private_home(dir);
  if (argc == 4 && QByteArray(argv[1]) == "--scenario") {
    // The point's pristine file becomes the live one.
    QFile::remove(database);
    if (!QFile::copy(QString::fromLocal8Bit(argv[2]), database)) return 1;
    bench::TimingApplication app(argc, argv);
    bench::style_application(app);
    return scenario(database, std::atof(argv[3]));
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const double pace = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 10.0;
  QCoreApplication app(argc, argv);
  const QString self = QCoreApplication::applicationFilePath();
  try {
    for (const Point& point : kPoints) {
      const QString pristine = QDir(dir.path()).filePath(QStringLiteral("point_%1.sqlite").arg(point.factor));
      bench::make_counter_point(pristine, point.factor);
      std::map<std::string, std::vector<double>> quiet, writing;
      int told = 0;
      for (int round = 0; round < rounds; ++round) {
        for (const auto& [key, value] : run_child(self, pristine, 0)) quiet[key].push_back(value);
        const auto beside = run_child(self, pristine, pace);
        for (const auto& [key, value] : beside) writing[key].push_back(value);
        told += beside.count("told writing") ? static_cast<int>(beside.at("told writing")) : 0;
      }
      const std::string at = std::string(", ") + point.name + " point";
      const std::string beside = ", beside " + std::to_string(static_cast<int>(pace)) + " commits/s";
      for (const char* key : kSections) {
        const std::string k = std::string("open ") + key;
        bench::print({std::string(key) + at + beside + ": click to shown", bench::median(writing[k]),
                      "the same on the quiet file", bench::median(quiet[k])});
      }
      bench::print({"peak memory of the main process" + at + beside + " (MiB)", bench::median(writing["main peak"]),
                    "quiet file (MiB)", bench::median(quiet["main peak"])});
      bench::print({"peak memory of the main process" + at + " after the four openings" + beside + " (MiB)",
                    bench::median(writing["main peak after the openings"]), "quiet file (MiB)",
                    bench::median(quiet["main peak after the openings"])});
      bench::print({"memory the main process holds at the end" + at + beside + " (MiB)",
                    bench::median(writing["main resident at the end"]), "quiet file (MiB)",
                    bench::median(quiet["main resident at the end"])});
      bench::print({"peak memory of a worker process" + at + beside + " (MiB)", bench::median(writing["worker peak"]),
                    "quiet file (MiB)", bench::median(quiet["worker peak"])});
      std::fprintf(stderr,
                   "sections_beside_writer_bench: %s point: a section told that RU Zadar writes in %d of %d runs\n",
                   point.name, told, rounds);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sections_beside_writer_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
