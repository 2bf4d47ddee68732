#pragma once

#include "app/data/loader/payload.h"
#include "app/features/shared/dialogs/detail_list_dialog.h"
#include "app/ui/dialogs/base.h"

#include <QPointer>

#include <functional>
#include <vector>

class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace velkano::ui {
class ProductImageWidget;
class RippleButton;
}  // namespace velkano::ui

namespace velkano::shell {

// The details of one product of the goods on the way or the issued goods: its picture, its name
// and a grid of copy rows, with "Открыть на WB" and "Закрыть" under the card. The whole card is
// made piece by piece, one piece every 16 ms behind the loading indicator, once exec() starts
// the loading phase; a failure while making it rejects the dialog and is reported as an
// uncaught error.
// Thread rule: interface thread only.
class ProductDetailsDialog final : public ui::AnimatedDialog {
  Q_OBJECT
 public:
  struct Field {
    QString label, shown, copied;
  };
  static constexpr int kStepMs = 16;

  ProductDetailsDialog(const data::ProductMeta& product, ui::MinimalToast* toast_ref, QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(ProductDetailsDialog)

  // The rows the record shows, in order; absent, empty and "Нет данных" values are left out.
  static std::vector<Field> shown_fields(const data::ProductMeta& product);
  void _open_wb_product();

  bool content_built() const { return built_; }
  int pieces_made() const { return next_piece_; }
  int piece_count() const { return static_cast<int>(pieces_.size()); }
  QFrame* product_card() const { return card_; }
  QLabel* name_label() const { return name_; }
  QGridLayout* field_grid() const { return grid_; }
  ui::ProductImageWidget* picture() const { return picture_; }
  ui::RippleButton* open_button() const { return open_button_; }
  ui::RippleButton* close_button() const { return close_button_; }
  // For tests: the piece of this number throws when it is made.
  void fail_at_piece_for_testing(int piece) { failing_piece_ = piece; }

 protected:
  bool has_deferred_content() const override { return true; }
  void _start_deferred_content() override;

 private:
  void _build_deferred_content();
  void plan_pieces();

  data::ProductMeta product_;
  QString vendor_code_;
  std::vector<Field> fields_;
  QPointer<ui::MinimalToast> toast_;
  DetailColors colors_;
  std::vector<std::function<void()>> pieces_;
  int next_piece_ = 0;
  int failing_piece_ = -1;
  bool built_ = false;
  bool step_scheduled_ = false;

  QFrame* card_ = nullptr;
  QHBoxLayout* card_layout_ = nullptr;
  ui::ProductImageWidget* picture_ = nullptr;
  QVBoxLayout* right_column_ = nullptr;
  QLabel* name_ = nullptr;
  QGridLayout* grid_ = nullptr;
  QHBoxLayout* button_row_ = nullptr;
  ui::RippleButton* open_button_ = nullptr;
  ui::RippleButton* close_button_ = nullptr;
};

}  // namespace velkano::shell
