#pragma once

#include "app/data/loader/payload.h"
#include "app/data/loader/text_rules.h"
#include "app/data/models/table_model.h"
#include "app/data/table/search_fields.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStringList>

#include <memory>
#include <vector>

// Small tables for the table model's tests, in the shapes the loader and the worker give.
namespace velkano::test_support {

using data::TableRow;

struct Good {
  QString name;
  double price = 0;
  bool supplier_return = false;
  QString vendor_code = QStringLiteral("123456");
};

inline std::vector<data::WarehouseItem> warehouse_items(const std::vector<Good>& goods) {
  std::vector<data::WarehouseItem> items;
  for (const Good& g : goods) {
    items.push_back({g.name, QStringLiteral("20000000001"), data::money_text(g.price), g.price, g.vendor_code,
                     g.supplier_return, g.price >= 10000});
  }
  return items;
}

// The filter variants as the loader makes them.
inline data::FilterVariants filter_variants(const std::vector<data::WarehouseItem>& items) {
  data::FilterVariants out;
  for (const int mask : {1, 2, 3}) {
    data::FilterVariant v;
    double total = 0;
    for (const auto& item : items) {
      if (((mask & 1) && item.is_supplier_return) || ((mask & 2) && item.is_expensive)) {
        v.items.push_back(item);
        total += item.price_value;
      }
    }
    if (v.items.empty()) continue;
    v.count = QString::number(v.items.size());
    v.total = data::money_text(total);
    v.search_pairs = data::item_search_pairs(v.items);
    out.emplace(mask, std::move(v));
  }
  return out;
}

inline std::vector<QString> warehouse_headers() {
  return {"Ячейка",
          "ID Клиента",
          "Телефон",
          "Кол-во товаров",
          "Общая сумма",
          "В пути",
          "Выкупленные ШК",
          "_hidden_items",
          "_hidden_on_way",
          "_hidden_bought",
          "_hidden_search_items",
          "_hidden_filter_variants",
          "_hidden_advanced_search"};
}

// A warehouse row with the worker's prepared search fields appended.
inline TableRow warehouse_row(const QString& cell, const QString& client, const QString& phone,
                              const std::vector<Good>& goods) {
  const auto items = warehouse_items(goods);
  double total = 0;
  for (const auto& item : items) total += item.price_value;
  TableRow row{cell,
               client,
               phone,
               QString::number(items.size()),
               data::money_text(total),
               QStringLiteral("0"),
               QStringLiteral("0"),
               items,
               std::vector<data::OnWayItem>{},
               std::vector<data::BoughtItem>{},
               data::item_search_pairs(items),
               filter_variants(items)};
  const auto headers = warehouse_headers();
  row.push_back(data::table::advanced_search_fields(row, data::table::advanced_search_columns(headers)));
  return row;
}

// Gives rows to the model as the shell does: worker's search blobs, already sorted.
inline void give(data::HighSpeedTableModel& model, std::vector<TableRow> rows, std::vector<QString> headers,
                 bool already_sorted = true) {
  std::vector<QString> blobs;
  const int displayed = data::table::displayed_column_count(headers);
  for (const TableRow& row : rows) blobs.push_back(data::table::search_blob(row, displayed));
  model.update_payload(std::move(rows), std::move(headers), blobs, already_sorted);
}

// One column's display texts, in shown order.
inline QStringList shown_column(const data::HighSpeedTableModel& model, int column) {
  QStringList out;
  for (int r = 0; r < model.rowCount(); ++r) out << model.data(model.index(r, column)).toString();
  return out;
}

// Counts model resets and fails the test on any other structural signal.
struct ResetSpy {
  explicit ResetSpy(const data::HighSpeedTableModel& model)
      : resets(&model, &QAbstractItemModel::modelReset),
        layouts(&model, &QAbstractItemModel::layoutChanged),
        inserts(&model, &QAbstractItemModel::rowsInserted),
        removes(&model, &QAbstractItemModel::rowsRemoved) {}
  // Resets since the last call; the other signals must not have fired.
  int take() {
    const int n = static_cast<int>(resets.count());
    resets.clear();
    return layouts.count() + inserts.count() + removes.count() > 0 ? -1 : n;
  }
  QSignalSpy resets, layouts, inserts, removes;
};

}  // namespace velkano::test_support
