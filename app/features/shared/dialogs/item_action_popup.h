#pragma once

#include "app/ui/widgets/feedback/toast.h"

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QVariantAnimation;

namespace velkano::platform {
class ShellOpener;
}

namespace velkano::ui {
class ContextMenuButton;
}  // namespace velkano::ui

namespace velkano::shell {

// A window that opens product pages through an opener of its own.
class ShellOpenerHost {
 public:
  virtual ~ShellOpenerHost() = default;
  virtual platform::ShellOpener* shell_opener() const = 0;
};

// The opener of product pages for a widget inside a window: the nearest ancestor's own (the main
// window's, or a host's), else the system's browser.
platform::ShellOpener& detail_shell_opener(const QWidget* widget);

// The small floating menu of a product name in a detail dialog's item card: copy the name, and
// open the product's page on the marketplace's site when it has a vendor code. A popup window
// owned by the dialog; it closes like any popup (a click outside, Escape) or after an action, and
// is deleted once closed. Colours are read from the theme when it is built.
// Thread rule: interface thread only.
class ItemActionPopup final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kScreenMargin = 8;
  static constexpr int kToastNameChars = 30;

  ItemActionPopup(const QString& item_name, const QString& vendor_code, ui::MinimalToast* toast_ref, QWidget* parent);
  Q_DISABLE_COPY_MOVE(ItemActionPopup)

  // Sizes the popup to its content, places its top-left corner at `global_pos` (pushed left or up
  // to keep 8 px from the screen's available edges) and fades it in over 120 ms.
  void show_at(QPoint global_pos);
  // Where a popup of `size` shown at `pos` goes on a screen whose available area is `available`.
  static QPoint placement(QPoint pos, QSize size, const QRect& available);

  void _do_copy();
  void _do_open();

  QFrame* card() const { return card_; }
  QLabel* heading() const { return heading_; }
  ui::ContextMenuButton* copy_row() const { return copy_row_; }
  ui::ContextMenuButton* open_row() const { return open_row_; }  // nullptr without a vendor code

 private:
  QString item_name_;
  QString vendor_code_;
  QPointer<ui::MinimalToast> toast_;
  QFrame* card_ = nullptr;
  QLabel* heading_ = nullptr;
  ui::ContextMenuButton* copy_row_ = nullptr;
  ui::ContextMenuButton* open_row_ = nullptr;
  QVariantAnimation* fade_ = nullptr;
};

}  // namespace velkano::shell
