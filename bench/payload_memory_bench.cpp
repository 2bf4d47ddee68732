// The heap memory of one 50k-row warehouse payload (the fixture of the table model's benchmark),
// as the loader gives it and as the interface process keeps it (its payload cache holds several),
// beside the same rows' display texts alone, each a plain QString of its own. Figures in MiB, in
// the columns where the other benchmarks print milliseconds.
#include "app/config/config.h"
#include "app/data/loader/payload.h"
#include "app/data/loader/table_loader.h"
#include "app/data/table/payload_codec.h"
#include "app/data/table/table_payload.h"
#include "bench/bench_report.h"
#include "tests/support/fixture_db.h"
#include "tests/support/heap_usage.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

using namespace velkano;

namespace {

constexpr std::size_t kRows = 50000;

double mib(std::size_t before, std::size_t after) {
  return after > before ? static_cast<double>(after - before) / 1048576.0 : 0.0;
}

// The heap growth while `make`'s result is alive, in MiB; the result is freed afterwards.
template <typename Make>
double kept_mib(Make make) {
  const std::size_t before = test_support::live_heap_bytes();
  auto kept = make();
  return mib(before, test_support::live_heap_bytes());
}

data::LoadedTable load(const QString& path) {
  data::LoadedTable table = data::load_table_data(QString::fromUtf8(data::ACTION_WAREHOUSE_BUYERS), path);
  if (table.rows.size() > kRows) table.rows.resize(kRows);
  table.rows.shrink_to_fit();
  return table;
}

}  // namespace

int main() {
  QTemporaryDir dir;
  const QString path = QDir(dir.path()).filePath(QStringLiteral("wb_dudov_db.sqlite"));
  {
    test_support::FixtureDb fixture(path);
    fixture.populate(
        {.goods_in_point = 100000, .clients = 55000, .cells = 1000, .goods_on_way = 20000, .issued = 20000}, 11);
  }
  qputenv("WB_DUDOV_DB_PATH", path.toUtf8());
  config::reset_for_testing();

  load(path);  // the loader's process-wide caches, once
  const QByteArray sent = data::table::encode_table_payload(data::table::build_table_payload(load(path), -1, false));
  const data::table::TablePayload received = data::table::decode_table_payload(sent);
  const std::size_t rows = received.rows.size();

  // The reference: each row's displayed cells as texts of their own, as the decoder makes them.
  const auto display_texts = [&] {
    std::vector<std::vector<QString>> texts(rows);
    for (std::size_t r = 0; r < rows; ++r) {
      const data::TableRow& row = received.rows[r];
      for (std::size_t c = 0; c < row.size() && c < received.headers.size(); ++c) {
        if (received.headers[c].startsWith(QLatin1String("_hidden"))) continue;
        const QString text = data::cell_text(row[c]);
        texts[r].emplace_back(text.constData(), text.size());  // a copy of its own
      }
    }
    return texts;
  };
  const double reference = kept_mib(display_texts);
  const std::string size = std::to_string(rows / 1000) + "k rows";
  const std::string name = "display texts as QStrings (MiB)";

  const double payload = kept_mib([&] { return data::table::decode_table_payload(sent); });
  bench::print({"warehouse payload as the interface keeps it " + size + " (MiB)", payload, name, reference});
  bench::print({"warehouse rows as the loader gives them " + size + " (MiB)", kept_mib([&] { return load(path); }),
                name, reference});
  bench::print({"one table cell (bytes)", static_cast<double>(sizeof(data::TableCell)), "one QString (bytes)",
                static_cast<double>(sizeof(QString))});
  return 0;
}
