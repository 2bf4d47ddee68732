// The three table sections of the loader at 2k, 10k and 50k goods in the point (with as many
// goods on the way and issued), each beside a bare sqlite3 scan that reads the same columns of
// the same rows; and, second, beside that scan plus the look-up statements the sections must
// also run (the processed-goods and phone look-ups, in their batches), to show how much of the
// time is that work.
#include "app/config/config.h"
#include "app/data/loader/payload.h"
#include "app/data/loader/table_loader.h"
#include "bench/bare_lookups.h"
#include "bench/bench_report.h"
#include "tests/support/fixture_db.h"

#include <QDir>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

using namespace velkano;

namespace {

const char* kCutoffWay = "strftime('%Y-%m-%dT00:00:00', 'now', 'localtime', 'start of day', '-14 days')";

using RowHook = std::function<void(sqlite3_stmt*)>;

// Steps through every row and touches every column's text, as the cheapest reader would;
// `hook`, when given, then sees the row.
void scan(sqlite3* db, const std::string& sql, const RowHook& hook = {}) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  const int n = sqlite3_column_count(stmt);
  volatile std::size_t bytes = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int c = 0; c < n; ++c) {
      sqlite3_column_text(stmt, c);
      bytes = bytes + static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
    }
    if (hook) hook(stmt);
  }
  sqlite3_finalize(stmt);
}

std::string text_at(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  std::string out =
      text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))) : std::string();
  const auto first = out.find_first_not_of(" \t\n\r\v\f");
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(" \t\n\r\v\f") - first + 1);
}

// The first of `columns` whose text is a usable client id; empty when none.
std::string first_usable(sqlite3_stmt* stmt, std::initializer_list<int> columns) {
  for (const int c : columns) {
    if (bench::usable_id_text(sqlite3_column_text(stmt, c), sqlite3_column_bytes(stmt, c))) return text_at(stmt, c);
  }
  return {};
}

// The bare scan of `section` followed by the look-up statements the section must run on the ids
// that scan read: for "Склад" the goods on the way of the clients with goods in the point and
// those clients' phones, for "В пути" every goods id and then the phones of the clients whose
// goods are left, for "Выданные" the phones of the issued goods' clients.
void scan_with_lookups(sqlite3* db, const QString& section, const std::vector<std::string>& statements) {
  std::vector<std::string> candidates;
  std::vector<std::string> clients;
  if (section == QLatin1String(data::ACTION_WAREHOUSE_BUYERS)) {
    std::unordered_set<std::string> active;
    scan(db, statements[0], [&](sqlite3_stmt* s) {
      if (auto id = first_usable(s, {7, 8}); !id.empty()) active.insert(std::move(id));
    });
    scan(db, statements[1], [&](sqlite3_stmt* s) {
      if (active.count(text_at(s, 1))) candidates.push_back(text_at(s, 6));
    });
    for (std::size_t i = 2; i < statements.size(); ++i) scan(db, statements[i]);
    clients.assign(active.begin(), active.end());
    bench::bare_processed_lookup(db, bench::distinct_sorted(std::move(candidates)));
  } else if (section == QLatin1String(data::GOODS_ON_WAY)) {
    std::vector<std::pair<std::string, std::string>> rows;  // (goods id, client id)
    scan(db, statements[0], [&](sqlite3_stmt* s) { rows.emplace_back(text_at(s, 6), first_usable(s, {1})); });
    scan(db, statements[1]);
    for (const auto& row : rows) candidates.push_back(row.first);
    const auto found = bench::bare_processed_lookup(db, bench::distinct_sorted(std::move(candidates)));
    for (const auto& [uid, client] : rows) {
      if (!client.empty() && !std::binary_search(found.begin(), found.end(), uid)) clients.push_back(client);
    }
  } else {
    scan(db, statements[0], [&](sqlite3_stmt* s) {
      if (auto id = first_usable(s, {7, 8}); !id.empty()) clients.push_back(std::move(id));
    });
    scan(db, statements[1]);
  }
  bench::bare_phone_lookup(db, bench::distinct_sorted(std::move(clients)));
}

std::vector<std::string> reference_statements(const QString& section) {
  const std::string buyers = "SELECT id, buyer_sid, mobile FROM buyers";
  const std::string way =
      std::string(
          "SELECT shk_code, buyer_sid, info, is_paid, price, vendor_code, item_uid FROM goods_on_way "
          "WHERE status != 'GOODS_DECLINED' AND status_updated >= ") +
      kCutoffWay;
  if (section == QLatin1String(data::ACTION_WAREHOUSE_BUYERS)) {
    return {
        "SELECT place, price, info, shk_code, vendor_code, payment_type_value, item_uid, buyer_id, buyer_sid "
        "FROM goods_in_pick_dudov WHERE UPPER(status) = 'GOODS_READY'",
        way, buyers,
        "SELECT g.action_unix_timestamp, p.info, p.price, p.shk_code, g.status, p.vendor_code, p.buyer_id, "
        "p.buyer_sid FROM goods_not_in_pickpoint g JOIN goods_in_pick_dudov p ON g.goods_uid = p.item_uid "
        "WHERE g.status != 'GOODS_STATUS_WRITTEN_OFF_FROM_PICKPOINT'"};
  }
  if (section == QLatin1String(data::GOODS_ON_WAY)) return {way, buyers};
  return {
      "SELECT gnp.action_unix_timestamp, gip.info, gip.price, gip.place, gip.shk_code, gnp.status, "
      "gip.vendor_code, gnp.buyer_sid, gip.buyer_sid FROM goods_not_in_pickpoint gnp LEFT JOIN "
      "goods_in_pick_dudov gip ON gnp.goods_uid = gip.item_uid WHERE gnp.action_unix_timestamp >= "
      "(strftime('%s', 'now') - 14 * 86400) OR gnp.action_unix_timestamp >= (strftime('%s', 'now') - 14 * 86400) * "
      "1000",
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
      const double with_lookups = bench::median_ms(
          [&] {
            sqlite3* db = nullptr;
            sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
            scan_with_lookups(db, key, statements);
            sqlite3_close_v2(db);
          },
          repeats);
      const std::string name = std::string(section) + " " + std::to_string(goods / 1000) + "k goods";
      bench::print({name + " (" + std::to_string(rows) + " rows)", ours, "bare sqlite3 scan", bare});
      bench::print({name + ", look-ups counted", ours, "bare scan + look-up statements", with_lookups});
    }
  }
  return 0;
}
