#pragma once

#include "app/data/reviews/review_shaping.h"
#include "app/ui/dialogs/base.h"

#include <vector>

namespace velkano::ui {
class MinimalToast;
}

namespace velkano::reviews {

// The details of one review: one card per section, each row a value that copies on click.
// A plain card dialog until the program's detail dialogs bring their own review details.
class ReviewDetailsDialog final : public ui::AnimatedDialog {
  Q_OBJECT
 public:
  ReviewDetailsDialog(const QString& title, const std::vector<ReviewSection>& sections, ui::MinimalToast* toast,
                      QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(ReviewDetailsDialog)

  // The shown text of a value: its text form, "WB не передал" for no value or an empty text.
  static QString value_text(const QVariant& value);
};

}  // namespace velkano::reviews
