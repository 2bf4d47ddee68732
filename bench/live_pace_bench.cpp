// Reads of a large point's live file while RU Zadar commits small transactions at a working pace.
// 1. For working points of about 12, 16 and 43 MB and RU Zadar's writer (a process of its own,
//    tests/support/live_writer_probe.cpp, small transactions only) at 0 (none), 5, 10, 20 and 50
//    commits a second: the share of warehouse reads answered and the median time to answer,
//    through the road (a direct read, then copies of the file's pages) against direct reads alone
//    (the same road without copies, as the daily copy reads), in turns beside the same writer.
// 2. What a copy costs on a quiet file: the warehouse read answered from a copy of the pages, and
//    the copy alone, against the plain read of the file.
// Times go to stdout as bench rows; the shares answered, which are no times, to stderr.
// Usage: bench_live_pace [SECONDS_PER_PACE] (default 12).
#include "app/config/config.h"
#include "app/data/db/consistent_read.h"
#include "app/data/db/errors.h"
#include "app/data/db/page_snapshot.h"
#include "app/data/db/readonly_db.h"
#include "app/data/db/schema.h"
#include "app/data/loader/sections.h"
#include "bench/bench_report.h"
#include "bench/live_writer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <stdexcept>
#include <cstdio>
#include <string>
#include <vector>

using namespace velkano;

namespace {

using Clock = std::chrono::steady_clock;

struct Point {
  const char* name;
  double factor;  // of bench::make_counter_point
};
const Point kPoints[] = {{"12 MB", 0.62}, {"16 MB", 0.826}, {"43 MB", 2.22}};
const double kPaces[] = {0, 5, 10, 20, 50};

// The warehouse section's job, as the loader runs it.
void warehouse_job(const db::ReadOnlyConnection& conn, const QString& uri, const QDateTime& now) {
  conn.exec(QStringLiteral("PRAGMA cache_size = -32768"));
  const auto schema = db::get_database_schema(conn, uri);
  data::loader::load_warehouse(data::loader::LoadContext{conn, *schema, now});
}

// True when the read answered; false for the road's transient refusal.
bool warehouse_read(const QString& uri, bool copies) {
  db::ReadOptions options;
  options.snapshot = copies;
  const QDateTime now = QDateTime::currentDateTime();
  try {
    db::consistent_read(
        uri, [&](const db::ReadOnlyConnection& conn) { warehouse_job(conn, uri, now); }, options);
    return true;
  } catch (const db::DatabaseError& e) {
    if (e.transient()) return false;
    throw;
  }
}

struct Tally {
  int asked = 0;
  std::vector<double> answered_ms;
};

void one_read(const QString& uri, bool copies, Tally& tally) {
  const auto start = Clock::now();
  const bool answered = warehouse_read(uri, copies);
  ++tally.asked;
  if (answered) tally.answered_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
}

// Reads in turns, through the road and directly alone, for `seconds` beside the writer at `pace`
// (none for 0).
void beside_writer(const QString& live, const char* point, double pace, double seconds) {
  const QString uri = config::get_db_uri(config::DB_PATH());
  QProcess writer;
  QByteArray out;
  if (pace > 0) bench::start_live_writer(writer, out, live, seconds, pace, true);
  Tally road, direct;
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  // Only reads begun while the writer writes (for `seconds` without one); the pair that the
  // writer's end cut short is counted as it went.
  const auto writing = [&] {
    if (pace <= 0) return Clock::now() < end;
    writer.waitForFinished(0);  // takes in the end, if it came
    return writer.state() != QProcess::NotRunning;
  };
  while (writing()) {
    one_read(uri, true, road);
    one_read(uri, false, direct);
  }
  int refused = 0;
  if (pace > 0) {
    if (writer.state() != QProcess::NotRunning || writer.exitCode() != 0) {
      throw std::runtime_error("the writer failed: " + writer.readAllStandardError().toStdString());
    }
    out += writer.readAllStandardOutput();
    refused = bench::writer_report(out).refused;
  }
  const auto share = [](const Tally& t) {
    return t.asked ? 100.0 * static_cast<double>(t.answered_ms.size()) / t.asked : 0.0;
  };
  const std::string name = std::string("warehouse read, ") + point + ", " + std::to_string(static_cast<int>(pace)) +
                           " commits/s: time to answer";
  // No answer at all: no time to give (-1).
  const auto time = [](const Tally& t) { return t.answered_ms.empty() ? -1.0 : bench::median(t.answered_ms); };
  bench::print({name + " through the road", time(road), "direct reads alone", time(direct)});
  std::fprintf(stderr,
               "live_pace_bench: %s, %.0f commits/s: answered through the road %zu/%d (%.0f%%), direct reads alone "
               "%zu/%d (%.0f%%); refused commits %d\n",
               point, pace, road.answered_ms.size(), road.asked, share(road), direct.answered_ms.size(), direct.asked,
               share(direct), refused);
}

// A copy's cost on a quiet file: the steps of a copy try of the road, and the job on the copy.
void quiet_copy_cost(const char* point) {
  const QString uri = config::get_db_uri(config::DB_PATH());
  const QDateTime now = QDateTime::currentDateTime();
  const qint64 file_bytes = QFileInfo(config::DB_PATH()).size();
  // The steps of a copy try: the memory taken, the pages copied while the file's state is watched,
  // the copy opened.
  const auto copy = [&](double* copy_ms) {
    std::optional<db::PageCopy> pages = db::PageCopy::reserve(file_bytes);
    const auto start = Clock::now();
    const db::ReadOnlyConnection live = db::open_readonly_db(uri);
    live.exec(QStringLiteral("BEGIN"));
    if (!db::copy_file_pages(live, *pages)) throw std::runtime_error("the quiet file changed");
    if (copy_ms) *copy_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return std::move(*pages);
  };
  std::vector<double> plain, from_copy, copy_alone, copy_window;
  for (int i = 0; i < 8; ++i) {
    plain.push_back(bench::median_ms([&] { warehouse_read(uri, true); }, 1));
    from_copy.push_back(
        bench::median_ms([&] { warehouse_job(db::OpenPageCopy(copy(nullptr), uri).connection(), uri, now); }, 1));
    double window = 0;
    copy_alone.push_back(bench::median_ms([&] { db::OpenPageCopy(copy(&window), uri); }, 1));
    copy_window.push_back(window);
  }
  const std::string size = point;
  bench::print({"warehouse read answered from a copy of the pages, quiet " + size + " point", bench::median(from_copy),
                "the plain read of the file", bench::median(plain)});
  bench::print({"copy of the pages alone (memory taken, copied, opened), quiet " + size + " point",
                bench::median(copy_alone), "the plain read of the file", bench::median(plain)});
  bench::print({"copy of the pages: the time RU Zadar must not commit in, quiet " + size + " point",
                bench::median(copy_window), "the plain read of the file", bench::median(plain)});
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 12.0;
  QTemporaryDir dir;
  const QString live = bench::use_live_point(dir);
  try {
    for (const Point& point : kPoints) {
      bench::make_counter_point(live, point.factor);
      std::fprintf(stderr, "live_pace_bench: the %s point (%d goods in the point) has %.1f MB\n", point.name,
                   static_cast<int>(43620 * point.factor), static_cast<double>(QFileInfo(live).size()) / 1e6);
      quiet_copy_cost(point.name);
      for (const double pace : kPaces) {
        // Each pace on the point as it was made: the writer's commits grow the file.
        if (pace > 0) bench::make_counter_point(live, point.factor);
        beside_writer(live, point.name, pace, seconds);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "live_pace_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
