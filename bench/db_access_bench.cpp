// Cost of opening the live file (cell printing opens it every 30 ms) beside the bare open it is
// built on. The daily copy has a benchmark of its own (daily_copy_bench.cpp).
#include "app/config/config.h"
#include "app/data/db/readonly_db.h"
#include "bench/bench_report.h"
#include "tests/support/fixture_db.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

using namespace velkano;

namespace {

void bench_open(const QString& live) {
  const QByteArray uri = (config::file_uri(live) + QStringLiteral("?mode=ro&cache=private&immutable=1")).toUtf8();
  const double ours = bench::median_ms([&] { db::open_readonly_db(live, 0).close(); }, 21, 200);
  const double bare = bench::median_ms(
      [&] {
        sqlite3* handle = nullptr;
        sqlite3_open_v2(uri.constData(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        sqlite3_close_v2(handle);
      },
      21, 200);
  bench::print({"open+close live file", ours, "sqlite3_open_v2+close", bare});
}

}  // namespace

int main() {
  QTemporaryDir dir;
  const QString live = QDir(dir.path()).filePath(QStringLiteral("wb_dudov_db.sqlite"));
  {
    test_support::FixtureDb fixture(live);
    test_support::FixtureScale scale;
    scale.goods_in_point = 20000;
    scale.clients = 5000;
    scale.goods_on_way = 5000;
    scale.issued = 10000;
    scale.events = 47000;
    scale.event_payload_bytes = 2000;
    fixture.populate(scale);
  }
  qputenv("WB_DUDOV_DB_PATH", live.toUtf8());
  config::reset_for_testing();
  std::fprintf(stderr, "db_access_bench: fixture of %lld MB\n", static_cast<long long>(QFileInfo(live).size() >> 20));
  bench_open(live);
  return 0;
}
