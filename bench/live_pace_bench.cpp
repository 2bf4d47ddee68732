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
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace velkano;

namespace {

using Clock = std::chrono::steady_clock;

struct Point {
  const char* name;
  int goods;  // goods in the point of the working point (bench/live_writer.h)
};
// About 12, 16 and 43 MB: the 16 MB point is the one of 43 620 goods in the point.
const Point kPoints[] = {{"12 MB", 32000}, {"16 MB", 43620}, {"43 MB", 118000}};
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
  // At least three reads of each, also when a read outlasts the writer.
  while (Clock::now() < end || road.asked < 3 || direct.asked < 3) {
    one_read(uri, true, road);
    one_read(uri, false, direct);
  }
  int refused = 0;
  if (pace > 0) {
    if (!writer.waitForFinished(static_cast<int>(seconds * 1000) + 120000) || writer.exitCode() != 0) {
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
  const auto copy = [&] {
    const db::ReadOnlyConnection live = db::open_readonly_db(uri);
    live.exec(QStringLiteral("BEGIN"));
    return db::copy_file_pages(live);
  };
  std::vector<double> plain, from_copy, copy_alone;
  for (int i = 0; i < 8; ++i) {
    plain.push_back(bench::median_ms([&] { warehouse_read(uri, true); }, 1));
    from_copy.push_back(bench::median_ms(
        [&] {
          std::optional<db::PageCopy> pages = copy();
          warehouse_job(db::open_page_copy(std::move(*pages), uri), uri, now);
        },
        1));
    copy_alone.push_back(bench::median_ms([&] { db::open_page_copy(std::move(*copy()), uri); }, 1));
  }
  const std::string size = point;
  bench::print({"warehouse read answered from a copy of the pages, quiet " + size + " point", bench::median(from_copy),
                "the plain read of the file", bench::median(plain)});
  bench::print({"copy of the pages alone (copied and opened), quiet " + size + " point", bench::median(copy_alone),
                "the plain read of the file", bench::median(plain)});
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 12.0;
  QTemporaryDir dir;
  const QString live = QDir(dir.path()).filePath(QStringLiteral("wb_dudov_db.sqlite"));
  qputenv("WB_DUDOV_DB_PATH", live.toUtf8());
  bench::make_working_point(live, 100);
  config::reset_for_testing();
  try {
    for (const Point& point : kPoints) {
      bench::make_working_point(live, point.goods);
      std::fprintf(stderr, "live_pace_bench: the %s point (%d goods in the point) has %.1f MB\n", point.name,
                   point.goods, static_cast<double>(QFileInfo(live).size()) / 1e6);
      quiet_copy_cost(point.name);
      for (const double pace : kPaces) {
        // Each pace on the point as it was made: the writer's commits grow the file.
        if (pace > 0) bench::make_working_point(live, point.goods);
        beside_writer(live, point.name, pace, seconds);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "live_pace_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
