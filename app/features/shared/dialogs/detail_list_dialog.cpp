/*
 * Builds the frame that detail dialogs share: a scrolling list, a close button under it and an
 * optional header on top, along with the parts of an item card. The list layout made here, with
 * its closing stretch, is what a dialog passes to the card builder, so the frame has to exist
 * before the cards are prepared. Colours are picked once at construction, and the frame and every
 * later card use that same set. A click on a product's name leads to a popup at the pointer.
 */
#include "app/features/shared/dialogs/detail_list_dialog.h"

#include "app/config/config.h"
#include "app/features/shared/dialogs/item_action_popup.h"
#include "app/ui/widgets/images/product_image_widget.h"
#include "app/ui/widgets/ripple/copy_item.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "app/ui/widgets/views/smooth_scroll.h"

#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace velkano::shell {

DetailColors DetailColors::current() {
  if (config::CURRENT_THEME() == QLatin1String("dark")) {
    // The values fill the struct by position, so their order must match the field order of
    // DetailColors in both themes.
    return {"#1C1C1E", "#2C2C2E", "#F5F5F7", "#F4F4F5", "#A1A1AA", "#F4F4F5", "#3A3A3C", "#48484A", "#545456"};
  }
  return {"#F2F2F7", "#E5E5EA", "#1D1D1F", "#1C1C1E", "#6E6E73", "#1C1C1E", "#E5E5EA", "#D1D1D6", "#C7C7CC"};
}

DetailListDialog::DetailListDialog(const QString& title, int target_w, int target_h, ui::MinimalToast* toast,
                                   QWidget* parent, IncrementalCardDialogMixin::Clock clock)
    : IncrementalCardDialog(title, target_w, target_h, parent, std::move(clock)),
      colors_(DetailColors::current()),
      toast_(toast) {}

QFrame* DetailListDialog::add_header_card() {
  header_card_ = new QFrame(container());
  header_card_->setObjectName(QStringLiteral("DetailsHeaderCard"));
  header_card_->setStyleSheet(
      QStringLiteral("QFrame#DetailsHeaderCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
          .arg(colors_.card, colors_.border));
  // Index 0 keeps the header on top whether it is added before or after the frame.
  content_layout()->insertWidget(0, header_card_);
  return header_card_;
}

void DetailListDialog::build_frame(const QString& content_name, bool pressed_colour) {
  scroll_ = new ui::SmoothScrollArea(container());
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Made without a parent because setWidget() below hands it to the scroll area.
  scroll_content_ = new QWidget();
  scroll_content_->setObjectName(content_name);
  list_layout_ = new QVBoxLayout(scroll_content_);
  // The 10 px on the right keep the cards clear of the scroll bar; the builder subtracts them when
  // it works out the card width.
  list_layout_->setContentsMargins(0, 0, 10, 0);
  list_layout_->setSpacing(10);
  list_layout_->addStretch(1);
  scroll_->setWidget(scroll_content_);
  _apply_details_scroll_style(scroll_, content_name);
  content_layout()->addWidget(scroll_, 1);

  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  close_button_ = new ui::RippleButton(QStringLiteral("Закрыть"), container());
  close_button_->setObjectName(QStringLiteral("DetailsCloseButton"));
  QString sheet = QStringLiteral(
                      "QPushButton#DetailsCloseButton { background: %1; color: %2; border: none; border-radius: 10px;"
                      " padding: 9px 28px; font-weight: 600; font-size: 14px; }\n"
                      "QPushButton#DetailsCloseButton:hover { background: %3; }")
                      .arg(colors_.close_background, colors_.close_text, colors_.close_hover);
  if (pressed_colour) {
    // Appended after the hover rule on purpose: a pressed button is usually hovered too, and
    // between equally specific rules the later one wins.
    sheet += QStringLiteral("\nQPushButton#DetailsCloseButton:pressed { background: %1; }").arg(colors_.close_pressed);
  }
  close_button_->setStyleSheet(sheet);
  connect(close_button_, &QPushButton::clicked, this, [this] { close_animated(); });
  row->addWidget(close_button_);
  content_layout()->addLayout(row);
}

QFrame* DetailListDialog::make_item_card(int height, const QString& vendor_code, int spacing, QVBoxLayout*& details) {
  // The card has no parent yet; it gets one when the builder inserts it into the list.
  auto* card = new QFrame();
  card->setObjectName(QStringLiteral("DetailItemCard"));
  card->setFixedHeight(height);
  card->setStyleSheet(
      QStringLiteral("QFrame#DetailItemCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
          .arg(colors_.card, colors_.border));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(10, 10, 12, 10);
  row->setSpacing(12);
  row->addWidget(new ui::ProductImageWidget(vendor_code, card), 0, Qt::AlignTop);
  // Handed back through the reference so that the caller can add its rows; the card's row layout
  // owns it.
  details = new QVBoxLayout();
  details->setContentsMargins(0, 0, 0, 0);
  details->setSpacing(spacing);
  row->addLayout(details, 1);
  return card;
}

ui::CopyRippleItem* DetailListDialog::make_name_row(const QString& name, const QString& vendor_code, QWidget* parent) {
  auto* row = new ui::CopyRippleItem(QString(), name, name, nullptr, parent);
  // The click action holds a guarded pointer, so a click that arrives after the dialog is gone
  // does nothing.
  QPointer<DetailListDialog> self(this);
  row->val_lbl()->set_click_action([self, name, vendor_code] {
    if (self) self->_show_item_action(name, vendor_code, self->toast());
  });
  return row;
}

void DetailListDialog::_show_item_action(const QString& name, const QString& vendor_code, ui::MinimalToast* toast) {
  // The popup deletes itself when it closes, so no pointer to it is kept here.
  auto* popup = new ItemActionPopup(name, vendor_code, toast, this);
  popup->show_at(QCursor::pos());
}

}  // namespace velkano::shell
