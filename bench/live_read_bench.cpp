// Reads of RU Zadar's live file beside RU Zadar's writes.
// 1. RU Zadar's commit times (p50, p99) with the program's readers running beside the writer (every
//    table section, the statistics and the full cell lookup, one thread each, back to back),
//    against the same writer alone, in both journal modes. The writer is a process of its own
//    (tests/support/live_writer_probe.cpp), with a busy time-out of 0: a refused commit is counted.
// 2. How often each reader gets a usable answer beside the writer at a counter's pace (a few
//    commits a second, every 25th a large one) and at a heavy one (150 commits a second).
// 3. What the consistent-read road adds to a load of 50k goods in the point: the same load with
//    its reads run on one connection without the road.
// Timings go to stdout as bench rows; the answer rates, which are no times, to stderr.
#include "app/config/config.h"
#include "app/data/db/consistent_read.h"
#include "app/data/db/errors.h"
#include "app/data/db/readonly_db.h"
#include "app/data/db/schema.h"
#include "app/data/loader/payload.h"
#include "app/data/loader/sections.h"
#include "app/data/loader/table_loader.h"
#include "app/data/stats/stats_queries.h"
#include "app/features/printing/cell_lookup.h"
#include "bench/bench_report.h"
#include "tests/support/fixture_db.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace velkano;

namespace {

using test_support::JournalMode;

// Usable, transient.
using Counts = std::pair<int, int>;

struct Reader {
  const char* name;
  std::function<bool()> read;  // true: a usable answer
  // Between two reads: none for the loads and the statistics (worst case, back to back), the cell
  // page's poll for the lookup (it never reads more often).
  std::chrono::milliseconds pause{0};
};

std::vector<Reader> readers() {
  const QString uri = config::get_db_uri(config::DB_PATH());
  const auto section = [uri](const char* table) {
    return [uri, table] {
      const data::LoadedTable loaded = data::load_table_data(QString::fromLatin1(table), uri);
      return !(loaded.kind == data::TableKind::LoadFailure && loaded.transient);
    };
  };
  return {
      {"warehouse load", section(data::ACTION_WAREHOUSE_BUYERS)},
      {"on-the-way load", section(data::GOODS_ON_WAY)},
      {"issued load", section(data::GOODS_NOT_IN_PICKPOINT)},
      {"statistics read",
       [uri] {
         try {
           data::stats::query_pvz_stats(uri);
           return true;
         } catch (const db::DatabaseError& e) {
           if (e.transient()) return false;
           throw;
         }
       }},
      {"cell lookup",
       [uri] {
         try {
           return printing::load_cell_assignments_job(uri).stable;
         } catch (const db::DatabaseOperationalError&) {
           return false;  // refused at once while RU Zadar's journal was there (time-out 0)
         }
       },
       std::chrono::milliseconds(30)},
  };
}

struct WriterRun {
  int commits = 0;
  int refused = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  std::vector<Counts> counts;  // per reader, when readers ran
};

WriterRun run_writer(const QString& live, double seconds, double pace, bool with_readers) {
  QProcess writer;
  writer.start(QStringLiteral(VELKANO_LIVE_WRITER_PROBE), {live, QString::number(seconds), QString::number(pace)});
  if (!writer.waitForStarted(30000)) throw std::runtime_error("the writer did not start");
  QByteArray out;
  while (!out.contains("ready\n")) {
    if (!writer.waitForReadyRead(60000)) throw std::runtime_error("the writer did not get ready");
    out += writer.readAllStandardOutput();
  }
  const std::vector<Reader> all = readers();
  std::atomic<bool> stop{false};
  std::vector<Counts> counts(all.size());
  std::vector<std::thread> threads;
  if (with_readers) {
    for (std::size_t r = 0; r < all.size(); ++r) {
      threads.emplace_back([&, r] {
        while (!stop) {
          if (all[r].read()) {
            ++counts[r].first;
          } else {
            ++counts[r].second;
          }
          std::this_thread::sleep_for(all[r].pause);
        }
      });
    }
  }
  const bool finished = writer.waitForFinished(static_cast<int>(seconds * 1000) + 120000);
  stop = true;
  for (std::thread& t : threads) t.join();
  if (!finished || writer.exitCode() != 0) throw std::runtime_error(writer.readAllStandardError().toStdString());
  out += writer.readAllStandardOutput();
  WriterRun run;
  run.counts = counts;
  for (const QByteArray& line : out.split('\n')) {
    const QList<QByteArray> words = line.split(' ');
    if (words.size() == 5 && words[0] == "done") {
      run.commits = words[1].toInt();
      run.refused = words[2].toInt();
      run.p50_ms = words[3].toDouble() / 1000.0;
      run.p99_ms = words[4].toDouble() / 1000.0;
    }
  }
  return run;
}

// A working point's file, written afresh for each mode.
void make_point(const QString& live, JournalMode mode, int goods) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) QFile::remove(live + QLatin1String(suffix));
  test_support::FixtureDb fixture(live, test_support::SchemaVariant::Current, mode);
  test_support::FixtureScale scale;
  scale.goods_in_point = goods;
  scale.clients = std::max(40, goods / 4);
  scale.cells = 300;
  scale.goods_on_way = std::max(60, goods / 10);
  scale.issued = std::max(150, goods / 5);
  fixture.populate(scale);
}

const char* mode_name(JournalMode mode) { return mode == JournalMode::Wal ? "WAL" : "rollback journal"; }

void bench_commits_and_answers(const QString& live) {
  for (const JournalMode mode : {JournalMode::Rollback, JournalMode::Wal}) {
    make_point(live, mode, 5000);
    // The writer alone and beside the readers, at the same pace, so that both see the same commits.
    constexpr double kSeconds = 20;
    constexpr double kPace = 50;
    const WriterRun alone = run_writer(live, kSeconds, kPace, false);
    make_point(live, mode, 5000);
    const WriterRun beside = run_writer(live, kSeconds, kPace, true);
    const std::string suffix = std::string(", ") + mode_name(mode);
    bench::print({"RU Zadar commit p50 beside readers" + suffix, beside.p50_ms, "the writer alone", alone.p50_ms});
    bench::print({"RU Zadar commit p99 beside readers" + suffix, beside.p99_ms, "the writer alone", alone.p99_ms});
    std::fprintf(stderr, "live_read_bench: %s: %d commits alone, %d beside readers; refused %d alone, %d beside\n",
                 mode_name(mode), alone.commits, beside.commits, alone.refused, beside.refused);

    // Usable answers at a counter's pace and at a heavy one.
    for (const double pace : {4.0, 150.0}) {
      make_point(live, mode, 5000);
      const WriterRun run = run_writer(live, kSeconds, pace, true);
      std::fprintf(stderr, "live_read_bench: %s, %s (%.0f commits/s):", mode_name(mode),
                   pace < 10 ? "counter's pace" : "heavy pace", run.commits / kSeconds);
      const std::vector<Reader> all = readers();
      for (std::size_t r = 0; r < all.size(); ++r) {
        const int total = run.counts[r].first + run.counts[r].second;
        std::fprintf(stderr, " %s %d/%d usable (%.0f%%);", all[r].name, run.counts[r].first, total,
                     total > 0 ? 100.0 * run.counts[r].first / total : 0.0);
      }
      std::fprintf(stderr, " refused commits %d\n", run.refused);
    }
  }
}

// The warehouse load of 50k goods through the road, and the same reads on one connection as they
// ran before the road (no read transaction, no state taken before and after).
void bench_road_cost(const QString& live) {
  make_point(live, JournalMode::Rollback, 50000);
  const QString uri = config::get_db_uri(config::DB_PATH());
  const QDateTime now = QDateTime::currentDateTime();
  const auto through_road = [&] {
    data::load_table_data(QString::fromLatin1(data::ACTION_WAREHOUSE_BUYERS), uri, now);
  };
  const auto without_road = [&] {
    const db::ReadOnlyConnection conn = db::open_readonly_db(uri);
    conn.exec(QStringLiteral("PRAGMA cache_size = -32768"));
    const auto schema = db::get_database_schema(conn, uri);
    data::loader::load_warehouse(data::loader::LoadContext{conn, *schema, now});
  };
  through_road();
  without_road();
  const double ours = bench::median_ms(through_road, 9);
  const double reference = bench::median_ms(without_road, 9);
  bench::print({"warehouse load 50k goods, consistent read", ours, "same reads without the checks", reference});
  const db::ReadOnlyConnection connection = db::open_readonly_db(uri, 0);
  const double state = bench::median_ms([&] { db::live_file_state(connection); }, 21, 200);
  bench::print({"live file state (taken twice per read)", state, "warehouse load 50k goods", reference});
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const QString live = QDir(dir.path()).filePath(QStringLiteral("wb_dudov_db.sqlite"));
  qputenv("WB_DUDOV_DB_PATH", live.toUtf8());
  make_point(live, JournalMode::Rollback, 100);
  config::reset_for_testing();
  try {
    bench_road_cost(live);
    bench_commits_and_answers(live);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "live_read_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
