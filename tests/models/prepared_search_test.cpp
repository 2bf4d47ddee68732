// A payload shared as it arrives from a worker brings its search texts and filter facts made on
// the pool's thread; the table model must show, find and filter with them exactly what it does
// with texts it makes itself.
#include "tests/models/model_rows.h"

#include "app/data/loader/table_loader.h"
#include "app/data/table/payload_codec.h"
#include "app/data/table/table_payload.h"
#include "tests/support/fixture_db.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace velkano::data {
namespace {

using test_support::give;
using test_support::shown_column;
using test_support::warehouse_headers;
using test_support::warehouse_row;

// Everything a view and the shell read of the shown rows.
void expect_same_rows(const HighSpeedTableModel& ours, const HighSpeedTableModel& made_here, const std::string& what) {
  ASSERT_EQ(ours.rowCount(), made_here.rowCount()) << what;
  ASSERT_EQ(ours.columnCount(), made_here.columnCount()) << what;
  for (int r = 0; r < ours.rowCount(); ++r) {
    for (int c = 0; c < static_cast<int>(ours.headers().size()); ++c) {
      ASSERT_TRUE(ours.get_full_text(r, c) == made_here.get_full_text(r, c)) << what << " row " << r << " column " << c;
    }
    for (int c = 0; c < ours.columnCount(); ++c) {
      ASSERT_EQ(ours.data(ours.index(r, c)), made_here.data(made_here.index(r, c))) << what << " row " << r;
    }
    ASSERT_EQ(ours.matched_item_details(r), made_here.matched_item_details(r)) << what << " row " << r;
  }
}

TEST(PreparedSearch, SharedPayloadSearchesAndFiltersAsTextsMadeByTheModel) {
  QTemporaryDir dir;
  const QString path = QDir(dir.path()).filePath(QStringLiteral("wb_dudov_db.sqlite"));
  test_support::FixtureDb fixture(path);
  fixture.populate({.goods_in_point = 400, .clients = 120}, 7);
  data::table::TablePayload built = data::table::build_table_payload(
      load_table_data(QString::fromUtf8(ACTION_WAREHOUSE_BUYERS), path, fixture.now()), -1, false);
  ASSERT_GT(built.rows.size(), 50u);
  // Some product, client and phone texts that occur in the table.
  const TableRow& sample = built.rows[built.rows.size() / 3];
  const QString client = cell_text(sample[1]).left(3);
  const QString phone = data::table::normalize_phone_digits(cell_text(sample[2])).right(4);
  const QString product =
      std::get<std::vector<ItemSearchPair>>(sample[10]).front().search_text.section(QLatin1Char(' '), 0, 0).left(4);

  // Arrived as from a worker: decoded and prepared on another thread than this one.
  const QByteArray sent = data::table::encode_table_payload(built);
  data::table::SharedTablePayload arrived;
  std::thread pool([&] { arrived = data::table::share_table_payload(data::table::decode_table_payload(sent)); });
  pool.join();
  ASSERT_TRUE(arrived->prepared);

  HighSpeedTableModel ours;
  HighSpeedTableModel made_here;
  ours.update_payload(arrived, true);
  made_here.update_payload(built, true);  // the same payload, without prepared texts

  struct Step {
    std::string what;
    std::function<AdvancedSearchStats(HighSpeedTableModel&)> apply;
  };
  const auto general = [](QString text) {
    return [text](HighSpeedTableModel& m) {
      m.apply_search_filter(text);
      return AdvancedSearchStats{};
    };
  };
  const auto fields = [](QString cell, QString id, QString phone_digits, QString item) {
    return [=](HighSpeedTableModel& m) { return m.apply_advanced_search(cell, id, phone_digits, item); };
  };
  const auto filter = [](bool supplier, bool expensive) {
    return [=](HighSpeedTableModel& m) {
      m.apply_warehouse_item_filter(supplier, expensive);
      return AdvancedSearchStats{};
    };
  };
  const auto sort = [](int column, Qt::SortOrder order) {
    return [=](HighSpeedTableModel& m) {
      m.sort(column, order);
      return AdvancedSearchStats{};
    };
  };
  const Step steps[] = {
      {"general search", general(client)},
      {"general search narrowed", general(client + QStringLiteral("1"))},
      {"general search of a total", general(QStringLiteral("₽"))},
      {"cell field", fields(QStringLiteral("1"), {}, {}, {})},
      {"client id field", fields({}, client, {}, {})},
      {"phone field", fields({}, {}, phone, {})},
      {"product field", fields({}, {}, {}, product)},
      {"product field, two terms", fields({}, {}, {}, product + QStringLiteral(" ") + product.left(2))},
      {"supplier returns", filter(true, false)},
      {"product field under a filter", fields({}, {}, {}, product)},
      {"general search under a filter", general(QStringLiteral("₽"))},
      {"expensive goods", filter(false, true)},
      {"client id under a filter", fields({}, client.left(1), {}, {})},
      {"both filters", filter(true, true)},
      {"sort by the replaced total", sort(4, Qt::DescendingOrder)},
      {"product field under both filters", fields({}, {}, {}, product.left(2))},
      {"filters off", filter(false, false)},
      {"product field again", fields({}, {}, {}, product.left(3))},
      {"sort by client id", sort(1, Qt::AscendingOrder)},
      {"search ended", general(QString())},
  };
  for (const Step& step : steps) {
    const AdvancedSearchStats stats = step.apply(ours);
    EXPECT_EQ(stats, step.apply(made_here)) << step.what;
    expect_same_rows(ours, made_here, step.what);
  }
  EXPECT_GT(ours.rowCount(), 0);
}

// A copy of a shared payload whose rows were changed is searched by its own rows, not by the texts
// prepared for the original: with a row added, and with a row replaced (the same row count).
TEST(PreparedSearch, TextsOfOtherRowsAreNotUsed) {
  data::table::TablePayload payload;
  payload.headers = {QStringLiteral("Имя")};
  payload.rows = {{QStringLiteral("первый")}};
  payload.search_blobs = {QStringLiteral("первый")};
  const data::table::SharedTablePayload shared = data::table::share_table_payload(payload);
  for (const bool same_count : {false, true}) {
    data::table::TablePayload changed = *shared;
    if (same_count) changed.rows.clear(), changed.search_blobs.clear();
    changed.rows.push_back({QStringLiteral("второй")});
    changed.search_blobs.push_back(QStringLiteral("второй"));
    HighSpeedTableModel model;
    model.update_payload(std::move(changed));
    model.apply_search_filter(QStringLiteral("втор"));
    EXPECT_EQ(shown_column(model, 0), QStringList{QStringLiteral("второй")}) << same_count;
  }
}

// The filter's blobs are the payload's with the count and total put in; a row whose blob does not
// part into its cells (a cell holds the blob's separator) is made from its cells instead.
TEST(PreparedSearch, FilteredRowsAreSearchedByTheirReplacedTotals) {
  std::vector<TableRow> rows = {warehouse_row("1", "1001", "", {{"Мыло", 300}, {"Телевизор", 45000}}),
                                warehouse_row("2", "1002", "", {{"Пульт", 12000}})};
  rows[0][5] = QStringLiteral("в\u0001пути");
  for (const bool prepared : {false, true}) {
    HighSpeedTableModel model;
    if (prepared) {
      data::table::TablePayload payload;
      payload.headers = warehouse_headers();
      payload.rows = rows;
      for (const TableRow& row : rows) payload.search_blobs.push_back(data::table::search_blob(row, 7));
      model.update_payload(data::table::share_table_payload(std::move(payload)), true);
    } else {
      give(model, rows, warehouse_headers());
    }
    model.apply_warehouse_item_filter(false, true);
    for (const auto& [text, ids] : {std::pair{QStringLiteral("45 000 ₽"), QStringList{"1001"}},
                                    {QStringLiteral("45 300"), QStringList{}},
                                    {QStringLiteral("1\u00011002\u0001"), QStringList{}},
                                    {QStringLiteral("1002\u0001\u00011\u000112 000 ₽"), QStringList{"1002"}},
                                    {QStringLiteral("пути\u00010"), QStringList{"1001"}}}) {
      model.apply_search_filter(text);
      EXPECT_EQ(shown_column(model, 1), ids) << text.toStdString() << (prepared ? " prepared" : "");
    }
  }
}

}  // namespace
}  // namespace velkano::data
