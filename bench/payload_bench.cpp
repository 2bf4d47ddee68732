// The table payload's road from a worker process to the interface process, for 10k and 50k
// warehouse rows: the build in the worker, its encoding, the transfer and the decoding here,
// each beside the in-process build of the same payload; then the whole trip through the pool
// beside the same in-process build. Also the warm start of a worker beside a bare process start.
//
// The benchmark is its own worker host: started with the pool's worker argument it runs the work
// loop with one more work function, which reports the worker's own build and encode times.
#include "app/config/config.h"
#include "app/data/table/payload_codec.h"
#include "app/services/background/process_pool.h"
#include "app/services/background/table_work.h"
#include "app/services/background/work_functions.h"
#include "app/services/background/work_registry.h"
#include "app/services/background/worker_loop.h"
#include "bench/bench_report.h"
#include "tests/support/fixture_db.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

using namespace velkano;

namespace {

constexpr char kTimedPayload[] = "bench.timed_table_payload";

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The median time of `make`, whose result is freed after the clock stopped: the program keeps a
// payload (the shell caches it), so freeing one is not part of its road.
template <typename Make>
double median_kept_ms(Make make, int repeats) {
  std::vector<double> times;
  for (int r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    auto result = make();
    times.push_back(ms_since(start));
  }
  return median(times);
}

// What the timed work item gives: the worker's own build and encode times, and the decode time
// where the answer arrived (the pool's I/O thread).
struct Timed {
  double build_ms = 0;
  double encode_ms = 0;
  double decode_ms = 0;
  qsizetype bytes = 0;
  std::shared_ptr<const data::table::TablePayload> payload;  // freed outside the measurement
};

// compute_table_payload's arguments; answers the two times (two doubles) before the encoded
// payload, on the same road as compute_table_payload's answer.
void register_timed_payload() {
  background::WorkFunction timed;
  timed.name = QString::fromLatin1(kTimedPayload);
  timed.run_bytes = [](const QCborArray& args) {
    const data::table::TableRequest request{args.at(0).toString(), args.at(1).toString(),
                                            static_cast<int>(args.at(2).toInteger()), args.at(3).toBool()};
    auto start = std::chrono::steady_clock::now();
    auto payload = std::make_shared<const data::table::TablePayload>(data::table::compute_table_payload(request));
    const double times[2] = {ms_since(start), 0};
    start = std::chrono::steady_clock::now();
    const QByteArray encoded = data::table::encode_table_payload(*payload);
    const double encode = ms_since(start);
    background::release_after_answer(std::move(payload));
    QByteArray out(reinterpret_cast<const char*>(times), sizeof times);
    std::memcpy(out.data() + sizeof(double), &encode, sizeof encode);
    return out + encoded;
  };
  timed.decode_bytes = [](QByteArrayView bytes) -> std::any {
    Timed t;
    std::memcpy(&t.build_ms, bytes.data(), sizeof(double));
    std::memcpy(&t.encode_ms, bytes.data() + sizeof(double), sizeof(double));
    const auto start = std::chrono::steady_clock::now();
    t.payload = std::make_shared<const data::table::TablePayload>(
        data::table::decode_table_payload(bytes.sliced(2 * sizeof(double))));
    t.decode_ms = ms_since(start);
    t.bytes = bytes.size();
    return t;
  };
  background::register_work_function(std::move(timed));
}

background::WorkFuture run(background::WorkerPool& pool, background::WorkItem item) {
  const background::WorkFuture future = pool.submit(std::move(item));
  QDeadlineTimer deadline(120000);
  while (!future.done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  if (!future.done() || future.failed()) {
    std::fprintf(stderr, "payload_bench: work item failed: %s\n",
                 future.failed() ? future.error()->message.toUtf8().constData() : "time-out");
    std::exit(1);
  }
  return future;
}

// A fixture whose warehouse section has about `rows` rows (one row per cell and client).
QString make_fixture(const QTemporaryDir& dir, int rows) {
  const QString path = QDir(dir.path()).filePath(QStringLiteral("wb_dudov_db_%1.sqlite").arg(rows));
  test_support::FixtureDb fixture(path);
  test_support::FixtureScale scale;
  scale.goods_in_point = rows * 3 / 2;
  scale.clients = rows;
  scale.cells = std::max(40, rows / 4);
  scale.goods_on_way = rows / 2;
  scale.issued = rows / 2;
  fixture.populate(scale, 5);
  return path;
}

void bench_payload(background::WorkerPool& pool, const QString& path, int target_rows) {
  const data::table::TableRequest request{QString::fromLatin1(data::ACTION_WAREHOUSE_BUYERS), config::get_db_uri(path),
                                          4, true};
  const int repeats = target_rows >= 50000 ? 5 : 9;
  // Warm both sides' schema caches and the file cache.
  std::size_t rows = data::table::compute_table_payload(request).rows.size();
  run(pool, background::table_payload_item(request));

  const double in_process = median_kept_ms([&] { return data::table::compute_table_payload(request); }, repeats);

  std::vector<double> builds, encodes, transfers, decodes;
  double bytes = 0;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const background::WorkFuture f = run(
        pool,
        background::WorkItem{QString::fromLatin1(kTimedPayload),
                             QCborArray{request.action, request.db_uri, request.sort_column, request.sort_descending}});
    const double trip = ms_since(start);
    const Timed& t = *f.value<Timed>();
    builds.push_back(t.build_ms);
    encodes.push_back(t.encode_ms);
    decodes.push_back(t.decode_ms);
    transfers.push_back(trip - t.build_ms - t.encode_ms - t.decode_ms);
    bytes = static_cast<double>(t.bytes);
  }
  const double whole = median_kept_ms([&] { return run(pool, background::table_payload_item(request)); }, repeats);

  const std::string label = "payload " + std::to_string(target_rows / 1000) + "k (" + std::to_string(rows) + " rows, " +
                            std::to_string(static_cast<int>(bytes / 1048576.0 + 0.5)) + " MiB)";
  const std::string reference = "in-process build";
  bench::print({label + ": build in worker", median(builds), reference, in_process});
  bench::print({label + ": encode", median(encodes), reference, in_process});
  bench::print({label + ": transfer", median(transfers), reference, in_process});
  bench::print({label + ": decode", median(decodes), reference, in_process});
  bench::print({label + ": whole trip", whole, reference, in_process});
}

void bench_warm_start(const QString& self) {
  const double warm = bench::median_ms(
      [&] {
        background::ProcessPoolOptions options;
        options.program = self;
        options.size = 1;
        background::ProcessWorkerPool pool(options);
        run(pool, background::warm_process_item());
      },
      9);
  const double bare = bench::median_ms(
      [&] {
        QProcess process;
        process.start(self, {QStringLiteral("--exit-at-once")});
        process.waitForFinished(30000);
      },
      9);
  bench::print({"worker warm start", warm, "bare start of the same program", bare});
}

}  // namespace

int main(int argc, char** argv) {
  register_timed_payload();
  if (background::is_pool_worker_start(argc, argv)) {
    // Unlike the program's workers, these keep normal priority: on a busy machine a
    // low-priority worker measures the machine's other load instead of the work, and the
    // in-process reference runs at normal priority too.
    config::mark_worker_process();
    return background::run_worker_loop(argc, argv);
  }
  if (argc >= 2 && std::strcmp(argv[1], "--exit-at-once") == 0) return 0;

  QCoreApplication app(argc, argv);
  const QString self = QCoreApplication::applicationFilePath();
  bench_warm_start(self);

  QTemporaryDir dir;
  background::ProcessPoolOptions options;
  options.program = self;
  options.size = 1;
  background::ProcessWorkerPool pool(options);
  for (const int rows : {10000, 50000}) bench_payload(pool, make_fixture(dir, rows), rows);
  return 0;
}
