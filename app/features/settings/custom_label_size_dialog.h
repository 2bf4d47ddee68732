/*
 * Declares a dialog that hands back its answer through two values instead of a result code: a flag
 * that tells whether a size was saved, and the size itself. The creator runs the dialog and reads
 * both before deleting it.
 */
#pragma once

#include "app/features/settings/label_sizes.h"
#include "app/ui/dialogs/base.h"

class QLabel;

namespace velkano::ui {
class OutlinedSearchLineEdit;
class RippleButton;
}  // namespace velkano::ui

namespace velkano::print_settings {

// The card that asks for a roll-label size in whole millimetres (width 10-200, height 10-300).
class CustomLabelSizeDialog final : public ui::AnimatedDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(CustomLabelSizeDialog)

 public:
  explicit CustomLabelSizeDialog(LabelDimensions current_size, QWidget* parent = nullptr);

  static constexpr int kWidth = 440;
  static constexpr int kHeight = 260;

  bool confirmed() const { return confirmed_; }
  LabelDimensions selected_size() const { return selected_size_; }

  // The only place that sets confirmed_; rejected input leaves both result fields as they were.
  void _save();

  // These pointers are valid only while the dialog lives.
  ui::OutlinedSearchLineEdit* width_field() const { return width_field_; }
  ui::OutlinedSearchLineEdit* height_field() const { return height_field_; }
  QLabel* error_label() const { return error_label_; }
  ui::RippleButton* cancel_button() const { return cancel_button_; }
  ui::RippleButton* save_button() const { return save_button_; }

 private:
  bool confirmed_ = false;
  // Has no default of its own, so the constructor must fill it.
  LabelDimensions selected_size_;
  ui::OutlinedSearchLineEdit* width_field_ = nullptr;
  ui::OutlinedSearchLineEdit* height_field_ = nullptr;
  QLabel* error_label_ = nullptr;
  ui::RippleButton* cancel_button_ = nullptr;
  ui::RippleButton* save_button_ = nullptr;
};

}  // namespace velkano::print_settings
