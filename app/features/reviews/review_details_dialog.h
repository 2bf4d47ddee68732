#pragma once

#include "app/data/reviews/review_shaping.h"
#include "app/features/shared/dialogs/detail_list_dialog.h"

#include <vector>

namespace velkano::ui {
class MinimalToast;
}

namespace velkano::reviews {

// The details of one review: one card per section, built between frames, each row a value that
// copies on click; text only, no pictures, and no minimum loading time.
// Thread rule: interface thread only.
class ReviewDetailsDialog final : public shell::DetailListDialog {
  Q_OBJECT
 public:
  static constexpr int kCardHeight = 112;  // the builder's estimate; a card follows its rows

  ReviewDetailsDialog(const QString& title, std::vector<ReviewSection> sections, ui::MinimalToast* toast,
                      QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(ReviewDetailsDialog)

  // The shown text of a value: its text form, "WB не передал" for no value or an empty text.
  static QString value_text(const QVariant& value);
  QWidget* _build_review_section(const ReviewSection& section);
};

}  // namespace velkano::reviews
