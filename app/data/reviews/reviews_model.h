#pragma once

#include "app/data/models/table_model.h"

// The reviews table's model: the shared table model, sorted by the hidden rating time when
// sorted by "Дата оценки", so that no date text is parsed to sort.
namespace velkano::reviews {

class _ReviewsTableModel final : public data::HighSpeedTableModel {
  Q_OBJECT
 public:
  explicit _ReviewsTableModel(QObject* parent = nullptr);

 protected:
  QString _sort_value(std::size_t row, int column) const override;
};

}  // namespace velkano::reviews
