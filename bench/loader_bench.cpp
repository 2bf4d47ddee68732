// The three table sections of the loader at 2k, 10k and 50k goods in the point (with as many
// goods on the way and issued), each beside a bare sqlite3 scan that reads the same columns of
// the same rows.
#include "app/config/config.h"
#include "app/data/loader/payload.h"
#include "app/data/loader/table_loader.h"
#include "bench/bench_report.h"
#include "tests/support/fixture_db.h"

#include <QDir>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace velkano;

namespace {

const char* kCutoffWay = "strftime('%Y-%m-%dT00:00:00', 'now', 'localtime', 'start of day', '-14 days')";

// Steps through every row and touches every column's text, as the cheapest reader would.
void scan(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  const int n = sqlite3_column_count(stmt);
  volatile std::size_t bytes = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int c = 0; c < n; ++c) {
      sqlite3_column_text(stmt, c);
      bytes = bytes + static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
    }
  }
  sqlite3_finalize(stmt);
}

std::vector<std::string> reference_statements(const QString& section) {
  const std::string buyers = "SELECT id, buyer_sid, mobile FROM buyers";
  const std::string way =
      std::string("SELECT shk_code, buyer_sid, info, is_paid, price, vendor_code, item_uid FROM goods_on_way "
                  "WHERE status != 'GOODS_DECLINED' AND status_updated >= ") + kCutoffWay;
  if (section == QLatin1String(data::ACTION_WAREHOUSE_BUYERS)) {
    return {"SELECT place, price, info, shk_code, vendor_code, payment_type_value, item_uid, buyer_id, buyer_sid "
            "FROM goods_in_pick_dudov WHERE UPPER(status) = 'GOODS_READY'",
            way, buyers,
            "SELECT g.action_unix_timestamp, p.info, p.price, p.shk_code, g.status, p.vendor_code, p.buyer_id, "
            "p.buyer_sid FROM goods_not_in_pickpoint g JOIN goods_in_pick_dudov p ON g.goods_uid = p.item_uid "
            "WHERE g.status != 'GOODS_STATUS_WRITTEN_OFF_FROM_PICKPOINT'"};
  }
  if (section == QLatin1String(data::GOODS_ON_WAY)) return {way, buyers};
  return {"SELECT gnp.action_unix_timestamp, gip.info, gip.price, gip.place, gip.shk_code, gnp.status, "
          "gip.vendor_code, gnp.buyer_sid, gip.buyer_sid FROM goods_not_in_pickpoint gnp LEFT JOIN "
          "goods_in_pick_dudov gip ON gnp.goods_uid = gip.item_uid WHERE gnp.action_unix_timestamp >= "
          "(strftime('%s', 'now') - 14 * 86400) OR gnp.action_unix_timestamp >= (strftime('%s', 'now') - 14 * 86400) * 1000",
          buyers};
}

}  // namespace

// Arguments: the numbers of goods to measure (default 2000 10000 50000).
int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {2000, 10000, 50000};
  QTemporaryDir dir;
  for (const int goods : sizes) {
    const QString path = QDir(dir.path()).filePath(QStringLiteral("wb_dudov_db_%1.sqlite").arg(goods));
    {
      test_support::FixtureDb fixture(path);
      test_support::FixtureScale scale;
      scale.goods_in_point = goods;
      scale.clients = goods / 5;
      scale.cells = std::max(40, goods / 100);
      scale.goods_on_way = goods;
      scale.issued = goods;
      fixture.populate(scale, 3);
    }
    qputenv("WB_DUDOV_DB_PATH", path.toUtf8());
    config::reset_for_testing();
    const QByteArray uri = (config::file_uri(path) + QStringLiteral("?mode=ro&immutable=1")).toUtf8();
    const int repeats = goods >= 50000 ? 5 : 9;
    for (const char* section : {data::ACTION_WAREHOUSE_BUYERS, data::GOODS_ON_WAY, data::GOODS_NOT_IN_PICKPOINT}) {
      const QString key = QString::fromUtf8(section);
      std::size_t rows = 0;
      const double ours = bench::median_ms([&] { rows = data::load_table_data(key, path).rows.size(); }, repeats);
      const auto statements = reference_statements(key);
      const double bare = bench::median_ms(
          [&] {
            sqlite3* db = nullptr;
            sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
            for (const auto& sql : statements) scan(db, sql);
            sqlite3_close_v2(db);
          },
          repeats);
      bench::print({std::string(section) + " " + std::to_string(goods / 1000) + "k goods (" + std::to_string(rows) +
                        " rows)",
                    ours, "bare sqlite3 scan", bare});
    }
  }
  return 0;
}
