// Sorting by a column whose cells share one damaged, very long text: 100 issued rows from the
// fixture builder whose status is one 2 MB text (the loader shares it across the rows). The
// worker's payload build sorted by that column beside the same build unsorted, and the table
// model's first sort by it beside one lower-casing of the text alone (the least that making its
// sort key costs).
#include "app/config/config.h"
#include "app/data/loader/payload.h"
#include "app/data/loader/table_loader.h"
#include "app/data/models/table_model.h"
#include "app/data/table/table_payload.h"
#include "bench/bench_report.h"
#include "tests/support/fixture_db.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <string>

using namespace velkano;

namespace {

constexpr int kRows = 100;
constexpr qsizetype kStatusUnits = 1 << 20;  // 2 MB of UTF-16

int column_of(const std::vector<QString>& headers, const QString& name) {
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (headers[i] == name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const QString path = QDir(dir.path()).filePath(QStringLiteral("wb_dudov_db.sqlite"));
  const QString status = QStringLiteral("GOODS_DAMAGED_") + QString(kStatusUnits, QLatin1Char('X'));
  {
    test_support::FixtureDb fixture(path);
    fixture.begin();
    for (int i = 0; i < kRows; ++i) {
      const QString uid = QStringLiteral("g%1").arg(i);
      fixture.insert("goods_in_pick_dudov", {{"item_uid", uid},
                                             {"cell", QString::number(i % 7)},
                                             {"buyer_sid", QStringLiteral("6001")},
                                             {"status", QStringLiteral("GOODS_RECIEVED")}});
      fixture.insert("goods_not_in_pickpoint", {{"goods_uid", uid},
                                                {"action_at", test_support::seconds_before(fixture.now(), 1 + i % 5)},
                                                {"status", status}});
    }
    fixture.commit();
  }
  qputenv("WB_DUDOV_DB_PATH", path.toUtf8());
  config::reset_for_testing();
  const data::LoadedTable table = data::load_table_data(QString::fromUtf8(data::GOODS_NOT_IN_PICKPOINT), path);
  const int column = column_of(table.headers, QStringLiteral("Статус"));
  if (column < 0 || table.rows.size() != static_cast<std::size_t>(kRows)) {
    std::fprintf(stderr, "unexpected table: %zu rows, status column %d\n", table.rows.size(), column);
    return 1;
  }

  const double lower_once = bench::median_ms([&] { (void)status.toLower(); }, 5);

  // The worker's build makes each row's search blob too (the text once per row), sorted or not:
  // the sorted build beside the unsorted one shows what the sort adds.
  const auto build = [&](int sort_column) {
    data::LoadedTable copy;
    copy.headers = table.headers;
    copy.rows = table.rows;
    (void)data::table::build_table_payload(std::move(copy), sort_column, true).rows.size();
  };
  const double worker_sorted = bench::median_ms([&] { build(column); }, 5);
  const double worker_unsorted = bench::median_ms([&] { build(-1); }, 5);
  bench::print({"worker payload of 100 rows sharing a 2 MB status, sorted by it", worker_sorted,
                "the same build unsorted", worker_unsorted});

  auto payload = std::make_shared<const data::table::TablePayload>(
      data::table::build_table_payload(data::LoadedTable(table), -1, false));
  data::HighSpeedTableModel model;
  const double model_sort = bench::median_ms(
      [&] {
        model.update_payload(payload, false);
        model.sort(column, Qt::AscendingOrder);
      },
      5);
  bench::print({"model's first sort by a column of one shared 2 MB text, 100 rows", model_sort,
                "one lower-casing of the text", lower_once});
  return 0;
}
