/*
 * Sorts the table's first column by the text of the row's last cell; an empty row and the other
 * columns use the base order.
 */
#include "app/data/reviews/reviews_model.h"

namespace velkano::reviews {

_ReviewsTableModel::_ReviewsTableModel(QObject* parent) : data::HighSpeedTableModel(parent) {}

QString _ReviewsTableModel::_sort_value(std::size_t row, int column) const {
  const std::size_t n = row_length(row);
  if (column == 0 && n > 0) return data::cell_text(row_cell(row, static_cast<int>(n - 1)));
  return data::HighSpeedTableModel::_sort_value(row, column);
}

}  // namespace velkano::reviews
