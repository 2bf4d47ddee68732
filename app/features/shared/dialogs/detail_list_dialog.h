#pragma once

#include "app/features/shared/dialogs/card_builder.h"
#include "app/ui/widgets/feedback/toast.h"

#include <QPointer>
#include <QString>

class QFrame;
class QVBoxLayout;

namespace velkano::ui {
class CopyRippleItem;
class RippleButton;
class SmoothScrollArea;
}  // namespace velkano::ui

namespace velkano::shell {

// The colours of the detail dialogs, read from the theme name when a dialog is built; an open
// dialog keeps them.
struct DetailColors {
  QString card, border, heading, name, hint, close_text, close_background, close_hover, close_pressed;
  static DetailColors current();
};

// The common frame of the four list dialogs: a scroll list whose content layout ends with a
// stretch (the builder puts the cards before it) and a "Закрыть" row under it; a header card, when
// the dialog has one, stands above the list. Item cards show the product's picture and a column of
// copy rows, the first of which shows the product's name and opens the item popup instead of
// copying.
// Thread rule: interface thread only.
class DetailListDialog : public IncrementalCardDialog {
  Q_OBJECT
 public:
  DetailListDialog(const QString& title, int target_w, int target_h, ui::MinimalToast* toast, QWidget* parent,
                   IncrementalCardDialogMixin::Clock clock = {});
  Q_DISABLE_COPY_MOVE(DetailListDialog)

  // Opens the item popup for a product at the pointer; the popup is the dialog's child.
  void _show_item_action(const QString& name, const QString& vendor_code, ui::MinimalToast* toast);

  ui::SmoothScrollArea* scroll() const { return scroll_; }
  QWidget* scroll_content() const { return scroll_content_; }
  QVBoxLayout* list_layout() const { return list_layout_; }
  QFrame* header_card() const { return header_card_; }
  ui::RippleButton* close_button() const { return close_button_; }
  ui::MinimalToast* toast() const { return toast_; }
  const DetailColors& colors() const { return colors_; }

 protected:
  // Builds the scroll list (content object name `content_name`) and the close row into the
  // dialog; `pressed_colour`: the close button has a pressed colour of its own.
  void build_frame(const QString& content_name, bool pressed_colour);
  // A header card above the list, in the card colours.
  QFrame* add_header_card();
  // An item card of `height` px: the picture for `vendor_code` and an empty details column
  // with `spacing`, returned in `details`.
  QFrame* make_item_card(int height, const QString& vendor_code, int spacing, QVBoxLayout*& details);
  // The first row of an item card: the name, which opens the item popup on any button's release.
  ui::CopyRippleItem* make_name_row(const QString& name, const QString& vendor_code, QWidget* parent);

  DetailColors colors_;

 private:
  QPointer<ui::MinimalToast> toast_;
  ui::SmoothScrollArea* scroll_ = nullptr;
  QWidget* scroll_content_ = nullptr;
  QVBoxLayout* list_layout_ = nullptr;
  QFrame* header_card_ = nullptr;
  ui::RippleButton* close_button_ = nullptr;
};

}  // namespace velkano::shell
