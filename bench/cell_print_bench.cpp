// Cell autoprint: the time from RU Zadar's commit of a cell to the print call beside the poll's
// own fixed wait, the processor time of the idle poll beside a bare 30 ms timer, and the
// full lookup and the targeted lookup of 1,024 waiting scans over 50k goods, each with the time it
// holds RU Zadar's file, beside a bare scan of the columns they need.
#include "app/config/config.h"
#include "app/data/db/consistent_read.h"
#include "app/features/printing/cell_autoprint.h"
#include "app/features/printing/cell_lookup.h"
#include "app/features/printing/scanner_logic.h"
#include "bench/bench_report.h"
#include "tests/support/fixture_db.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <vector>

using namespace velkano;

namespace {

double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void run_for_ms(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool run_until(const std::function<bool()>& condition, int timeout_ms) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

void bench_commit_to_print(const QString& live) {
  std::mutex mutex;
  std::vector<double> printed_at;
  printing::CellAutoprintDeps deps;
  deps.seconds_since_last_key = [] { return 10.0; };
  deps.print_cell = [&](const QString&, const printing::PrintTarget&) {
    std::lock_guard lock(mutex);
    printed_at.push_back(printing::monotonic_seconds());
  };
  printing::CellAutoprintEngine engine(deps);
  engine._set_monitoring(true);
  run_until([&] { return engine.monitor_ready(); }, 20000);
  test_support::FixtureDb writer_db(live, test_support::SchemaVariant::Current, test_support::JournalMode::Rollback);
  std::vector<double> latencies;
  for (int i = 0; i < 25; ++i) {
    const QString code = QStringLiteral("BENCH-%1").arg(i);
    engine._on_scanner_code(code);
    run_for_ms(40 + (i * 7) % 30);  // commits fall anywhere within the poll's period
    const double committed = printing::monotonic_seconds();
    writer_db.insert(
        "goods_in_pick_dudov",
        {{"cell", QStringLiteral("B%1").arg(i)}, {"scanned_code", code}, {"status", QStringLiteral("GOODS_READY")}});
    run_until(
        [&] {
          std::lock_guard lock(mutex);
          return printed_at.size() == static_cast<std::size_t>(i + 1);
        },
        20000);
    std::lock_guard lock(mutex);
    latencies.push_back((printed_at.back() - committed) * 1e3);
  }
  std::sort(latencies.begin(), latencies.end());
  bench::print({"commit to print call, median of 25", latencies[latencies.size() / 2], "poll period (fixed wait)", 30});
  bench::print({"commit to print call, slowest of 25", latencies.back(), "poll period (fixed wait)", 30});
  engine.shutdown();
}

void bench_idle_cpu() {
  constexpr int kWindowMs = 10000;
  double ours = 0;
  {
    printing::CellAutoprintDeps deps;
    deps.seconds_since_last_key = [] { return 10.0; };
    printing::CellAutoprintEngine engine(deps);
    engine._set_monitoring(true);
    run_until([&] { return engine.monitor_ready(); }, 20000);
    const double start = process_cpu_ms();
    run_for_ms(kWindowMs);
    ours = (process_cpu_ms() - start) * 60000.0 / kWindowMs;
    engine.shutdown();
  }
  QTimer bare;
  bare.setTimerType(Qt::PreciseTimer);
  bare.setInterval(30);
  int ticks = 0;
  QObject::connect(&bare, &QTimer::timeout, [&] { ++ticks; });
  bare.start();
  const double start = process_cpu_ms();
  run_for_ms(kWindowMs);
  const double reference = (process_cpu_ms() - start) * 60000.0 / kWindowMs;
  bench::print({"idle poll, CPU ms per minute (10 s scaled)", ours, "bare 30 ms timer, CPU ms per minute", reference});
}

// One bare scan of `sql` over the file at `address`, touching every column of every row.
void bare_scan(const QByteArray& address, const char* sql) {
  sqlite3* handle = nullptr;
  sqlite3_open_v2(address.constData(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr);
  const int columns = sqlite3_column_count(stmt);
  std::size_t bytes = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int c = 1; c < columns; ++c) {
      if (sqlite3_column_type(stmt, c) == SQLITE_INTEGER) {
        bytes += static_cast<std::size_t>(sqlite3_column_int64(stmt, c) & 1);
      } else {
        bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
      }
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close_v2(handle);
  if (bytes == 0) std::fprintf(stderr, "empty scan\n");
}

// A look-up's whole time and the part of it during which RU Zadar's file was open: from the call
// to the moment its connection had closed (the after-read seam), so the file signature taken
// first counts as held too; beside the bare scan `reference`, run right before each look-up so
// that the two see the same load of the machine. Medians of 7. A result is freed outside the
// timing, as the page frees an index when a later one has replaced it.
struct Lookup {
  double total_ms = 0;
  double held_ms = 0;
  double reference_ms = 0;
};

Lookup measure_lookup(const std::function<printing::CellLookupResult()>& lookup,
                      const std::function<void()>& reference) {
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  Clock::time_point closed;
  db::set_after_read_hook([&closed] { closed = Clock::now(); });
  std::vector<double> totals;
  std::vector<double> held;
  std::vector<double> references;
  printing::CellLookupResult result;
  constexpr int kRounds = 7;
  for (int i = 0; i < kRounds; ++i) {
    result = {};
    const Clock::time_point bare_start = Clock::now();
    reference();
    references.push_back(ms(Clock::now() - bare_start));
    const Clock::time_point start = Clock::now();
    result = lookup();
    const Clock::time_point end = Clock::now();
    totals.push_back(ms(end - start));
    held.push_back(ms(closed - start));
  }
  db::set_after_read_hook({});
  for (auto* v : {&totals, &held, &references}) std::sort(v->begin(), v->end());
  return {totals[kRounds / 2], held[kRounds / 2], references[kRounds / 2]};
}

void bench_targeted(const QString& folder) {
  const QString path = QDir(folder).filePath(QStringLiteral("goods50k.sqlite"));
  QStringList keys;
  {
    test_support::FixtureDb db(path);
    db.begin();
    for (int i = 0; i < 50000; ++i) {
      db.insert("goods_in_pick_dudov", {{"cell", QString::number(i % 600)},
                                        {"scanned_code", test_support::sticker_text(1000000 + i)},
                                        {"shk", std::int64_t{1000000 + i}},
                                        {"item_uid", QStringLiteral("uid-%1").arg(i)},
                                        {"ean", QStringLiteral("46%1").arg(i, 11, 10, QLatin1Char('0'))},
                                        {"status", QStringLiteral("GOODS_READY")},
                                        {"accepted_at", std::int64_t{1700000000 + i}}});
    }
    db.commit();
  }
  // 1,024 waiting scans of sticker codes, each with its decoded number: 2,048 keys, half of them
  // of items not in the table yet.
  for (int i = 0; i < 1024; ++i) {
    const std::uint64_t number = i % 2 == 0 ? 1000000 + i * 40 : 9000000 + i;
    keys << test_support::sticker_text(number).toLower() << QString::number(number);
  }
  const QString uri = config::get_db_uri(path);
  const QByteArray address = (uri + QStringLiteral("&immutable=1")).toUtf8();
  // What the look-ups need of the file: the index's 8 columns and the acceptance time, of the rows
  // that pass their filter.
  const auto bare = [address] {
    bare_scan(address,
              "SELECT rowid, cell, scanned_code, encoded_scanned_code, barcode, ext_barcode, CAST(shk_code AS TEXT), "
              "item_uid, acceptance_unix_timestamp FROM goods_in_pick_dudov WHERE cell IS NOT NULL AND "
              "COALESCE(status, '') != 'GOODS_STATUS_WRITTEN_OFF_FROM_PICKPOINT'");
  };
  const char* needed = "bare scan of the columns it needs, 50k goods";

  const Lookup full = measure_lookup([&] { return printing::load_cell_assignments_job(uri); }, bare);
  bench::print({"full lookup, 50k goods", full.total_ms, needed, full.reference_ms});
  bench::print({"full lookup: live file held (open to close)", full.held_ms, needed, full.reference_ms});
  const Lookup targeted = measure_lookup([&] { return printing::load_pending_cells_job(uri, keys); }, bare);
  bench::print(
      {"targeted lookup, 1024 scans (2048 keys), 50k goods", targeted.total_ms, needed, targeted.reference_ms});
  bench::print({"targeted lookup, 1024 scans: live file held", targeted.held_ms, needed, targeted.reference_ms});
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const QString live = QDir(dir.path()).filePath(QStringLiteral("wb_dudov_db.sqlite"));
  {
    test_support::FixtureDb fixture(live);
    test_support::FixtureScale scale;
    scale.goods_in_point = 3000;
    fixture.populate(scale);
  }
  qputenv("WB_DUDOV_DB_PATH", live.toUtf8());
  config::reset_for_testing();
  bench_commit_to_print(live);
  bench_idle_cpu();
  bench_targeted(dir.path());
  return 0;
}
