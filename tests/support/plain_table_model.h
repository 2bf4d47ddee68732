#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <functional>

namespace velkano::test_support {

// A plain table model for the table view's tests and benchmarks, standing in for the program's
// own table model: `rows` x `columns` cells whose display text comes from `text` (by default
// "r<row>c<column>"), with "Колонка <n>" headers.
class PlainTableModel final : public QAbstractTableModel {
 public:
  using TextOf = std::function<QString(int row, int column)>;

  PlainTableModel(int rows, int columns, TextOf text = {})
      : rows_(rows), columns_(columns), text_(text ? std::move(text) : default_text()) {}

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : columns_; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    return text_(index.row(), index.column());
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    return QStringLiteral("Колонка %1").arg(section + 1);
  }

  // One model reset to a new row count.
  void set_rows(int rows) {
    beginResetModel();
    rows_ = rows;
    endResetModel();
  }

  static TextOf default_text() {
    return [](int row, int column) { return QStringLiteral("r%1c%2").arg(row).arg(column); };
  }

 private:
  int rows_;
  int columns_;
  TextOf text_;
};

}  // namespace velkano::test_support
