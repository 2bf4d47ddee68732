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
#include "bench/live_writer.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <optional>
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

// How often the readers read: as the program reads at most (a section load at every 300 ms tick of
// the change poll, the statistics once a second, a lookup at every 30 ms tick of the cell page),
// or back to back (the lookup still at its poll's pace).
enum class Pacing { Program, BackToBack };

std::vector<Reader> readers(Pacing pacing = Pacing::BackToBack) {
  using std::chrono::milliseconds;
  const bool program = pacing == Pacing::Program;
  const QString uri = config::get_db_uri(config::DB_PATH());
  const auto section = [uri](const char* table) {
    return [uri, table] {
      const data::LoadedTable loaded = data::load_table_data(QString::fromLatin1(table), uri);
      return !(loaded.kind == data::TableKind::LoadFailure && loaded.transient);
    };
  };
  const milliseconds load_pause(program ? 300 : 0);
  return {
      {"warehouse load", section(data::ACTION_WAREHOUSE_BUYERS), load_pause},
      {"on-the-way load", section(data::GOODS_ON_WAY), load_pause},
      {"issued load", section(data::GOODS_NOT_IN_PICKPOINT), load_pause},
      {"statistics read",
       [uri] {
         try {
           data::stats::query_pvz_stats(uri);
           return true;
         } catch (const db::DatabaseError& e) {
           if (e.transient()) return false;
           throw;
         }
       },
       milliseconds(program ? 1000 : 0)},
      {"cell lookup",
       [uri] {
         try {
           return printing::load_cell_assignments_job(uri).stable;
         } catch (const db::DatabaseOperationalError&) {
           return false;  // refused at once while RU Zadar's journal was there (time-out 0)
         }
       },
       milliseconds(30)},
  };
}

struct WriterRun : bench::WriterReport {
  std::vector<Counts> counts;  // per reader, when readers ran
};

WriterRun run_writer(const QString& live, double seconds, double pace, std::optional<Pacing> readers_pacing) {
  QProcess writer;
  QByteArray out;
  bench::start_live_writer(writer, out, live, seconds, pace);
  const std::vector<Reader> all = readers(readers_pacing.value_or(Pacing::BackToBack));
  std::atomic<bool> stop{false};
  std::vector<Counts> counts(all.size());
  std::vector<std::thread> threads;
  if (readers_pacing) {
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
  static_cast<bench::WriterReport&>(run) = bench::writer_report(out);
  run.counts = counts;
  return run;
}

const char* mode_name(JournalMode mode) { return mode == JournalMode::Wal ? "WAL" : "rollback journal"; }

void bench_commits_and_answers(const QString& live) {
  for (const JournalMode mode : {JournalMode::Rollback, JournalMode::Wal}) {
    // The writer alone and beside the readers at the same pace, in turns (each round in another
    // order), each run on a fresh point; the commit times of all rounds pooled. A commit's time is
    // mostly the disk's flush, whose spread is large: many commits are needed for a p99.
    constexpr double kSeconds = 10;
    constexpr double kPace = 50;
    constexpr int kRounds = 5;
    const std::optional<Pacing> kinds[] = {std::nullopt, Pacing::Program, Pacing::BackToBack};
    std::vector<double> times[3];
    int refused = 0;
    for (int round = 0; round < kRounds; ++round) {
      for (int i = 0; i < 3; ++i) {
        const int k = (i + round) % 3;
        bench::make_working_point(live, 5000, mode);
        const WriterRun run = run_writer(live, kSeconds, kPace, kinds[k]);
        times[k].insert(times[k].end(), run.commit_ms.begin(), run.commit_ms.end());
        refused += run.refused;
      }
    }
    const auto quantile = [](std::vector<double> values, double q) {
      std::sort(values.begin(), values.end());
      return values.empty() ? 0.0 : values[std::min(values.size() - 1, static_cast<std::size_t>(q * values.size()))];
    };
    const std::string suffix = std::string(", ") + mode_name(mode);
    const char* beside[] = {"", " beside the readers at the program's pace", " beside the readers back to back"};
    for (int k = 1; k < 3; ++k) {
      bench::print({std::string("RU Zadar commit p50") + beside[k] + suffix, quantile(times[k], 0.5),
                    "the writer alone", quantile(times[0], 0.5)});
      bench::print({std::string("RU Zadar commit p99") + beside[k] + suffix, quantile(times[k], 0.99),
                    "the writer alone", quantile(times[0], 0.99)});
    }
    std::fprintf(stderr,
                 "live_read_bench: %s: %d rounds of %.0f s at %.0f commits/s: %zu, %zu and %zu commits (alone, "
                 "program's pace, back to back); refused commits %d\n",
                 mode_name(mode), kRounds, kSeconds, kPace, times[0].size(), times[1].size(), times[2].size(), refused);

    // Usable answers at a counter's pace and at a heavy one, the readers back to back.
    constexpr double kAnswerSeconds = 20;
    for (const double pace : {4.0, 150.0}) {
      bench::make_working_point(live, 5000, mode);
      const WriterRun run = run_writer(live, kAnswerSeconds, pace, Pacing::BackToBack);
      std::fprintf(stderr, "live_read_bench: %s, %s (%.0f commits/s):", mode_name(mode),
                   pace < 10 ? "counter's pace" : "heavy pace", run.commits / kAnswerSeconds);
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
  bench::make_working_point(live, 50000);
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
  // In turns, so that both see the same state of the machine.
  std::vector<double> ours_ms, reference_ms;
  for (int i = 0; i < 12; ++i) {
    ours_ms.push_back(bench::median_ms(through_road, 1));
    reference_ms.push_back(bench::median_ms(without_road, 1));
  }
  ours_ms.erase(ours_ms.begin());  // the first of each warms the caches
  reference_ms.erase(reference_ms.begin());
  const double ours = bench::median(ours_ms);
  const double reference = bench::median(reference_ms);
  bench::print({"warehouse load 50k goods, consistent read", ours, "same reads without the checks", reference});
  const db::ReadOnlyConnection connection = db::open_readonly_db(uri, 0);
  const double state = bench::median_ms([&] { db::live_file_state(connection); }, 21, 200);
  bench::print({"live file state (taken twice per read)", state, "warehouse load 50k goods", reference});
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const QString live = bench::use_live_point(dir);
  try {
    bench_road_cost(live);
    bench_commits_and_answers(live);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "live_read_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
