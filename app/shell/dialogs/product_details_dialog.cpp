/*
 * Shows one product as a card with a picture, a name, a two-column grid of copyable values and
 * buttons, built in small steps so that the interface stays responsive. The constructor picks the
 * fields and queues the pieces as closures without running them. After that a timed callback runs
 * one piece per pass and schedules the next, and a final pass lays everything out and reveals it.
 * The pieces share member pointers set by earlier pieces, so their order matters. Closing the
 * dialog stops the chain at the next pass, and an exception in a piece rejects the dialog and is
 * reported.
 */
#include "app/shell/dialogs/product_details_dialog.h"

#include "app/data/decoding.h"
#include "app/features/shared/dialogs/item_action_popup.h"
#include "app/services/crash_handler.h"
#include "app/services/product_page.h"
#include "app/ui/plain_label.h"
#include "app/ui/typography.h"
#include "app/ui/widgets/feedback/toast.h"
#include "app/ui/widgets/images/product_image_widget.h"
#include "app/ui/widgets/ripple/copy_item.h"
#include "app/ui/widgets/ripple/ripple_button.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <stdexcept>

namespace velkano::shell {

namespace {

// The value's text without surrounding blanks, or nothing when it is absent, empty or "Нет данных".
std::optional<QString> shown_value(const std::optional<QString>& value) {
  if (!value) return std::nullopt;
  const QString text = value->trimmed();
  // The comparison uses the trimmed text, so " Нет данных " is dropped as well.
  if (text.isEmpty() || text == QStringLiteral("Нет данных")) return std::nullopt;
  return text;
}

}  // namespace

// The order of the additions is the order in the grid, filled left to right and then down. A value
// that is left out takes no cell, so the ones after it move up.
std::vector<ProductDetailsDialog::Field> ProductDetailsDialog::shown_fields(const data::ProductMeta& product) {
  std::vector<Field> out;
  const auto add = [&out](const char* label, const std::optional<QString>& value) {
    if (std::optional<QString> text = shown_value(value)) out.push_back({QString::fromUtf8(label), *text, *text});
  };
  add("Цена:", product.price);
  add("ШК:", product.shk);
  add("Артикул:", product.vendor_code);
  // Goods on the way get payment and client ID; every other source gets the issue date, cell,
  // status, client ID and phone.
  if (product.source == QLatin1String(data::GOODS_ON_WAY)) {
    add("Оплата:", product.payment);
    add("ID клиента:", product.client_id);
  } else {
    add("Дата выдачи:", product.date);
    add("Ячейка:", product.cell);
    add("Статус:", product.status);
    add("ID клиента:", product.client_id);
    // Does not go through add, because the text has to be masked between the check for a value and
    // the insertion.
    if (std::optional<QString> phone = shown_value(product.phone)) {
      // The masked phone is shown, and a click copies what is shown.
      const QString masked = data::mask_phone_number(db::SqlValue(*phone));
      out.push_back({QStringLiteral("Телефон:"), masked, masked});
    }
  }
  return out;
}

// Takes copies of the product, the fields and the theme colours, since the pieces read them long
// after the constructor has returned. The vendor code is kept trimmed, so a blank one counts as
// missing in the later checks.
ProductDetailsDialog::ProductDetailsDialog(const data::ProductMeta& product, ui::MinimalToast* toast_ref,
                                           QWidget* parent)
    : ui::AnimatedDialog(QStringLiteral("Подробности о товаре"), 690, 560, parent),
      product_(product),
      vendor_code_(product.vendor_code.trimmed()),
      fields_(shown_fields(product)),
      toast_(toast_ref),
      colors_(DetailColors::current()) {
  setObjectName(QStringLiteral("ProductDetailsDialog"));
  plan_pieces();
}

// Only queues work; no widget of the card exists when it returns. A piece may use only what an
// earlier one has created: card_ and card_layout_ come from the first, right_column_ and grid_
// from the third, and button_row_ from the one after the field rows. Moving a piece ahead of its
// source would make it use a pointer that is not set yet.
void ProductDetailsDialog::plan_pieces() {
  pieces_.push_back([this] {
    card_ = new QFrame(container());
    card_->setObjectName(QStringLiteral("ProductDetailsCard"));
    card_->setStyleSheet(
        QStringLiteral("QFrame#ProductDetailsCard { background: %1; border: 1px solid %2; border-radius: 14px; }\n"
                       "QFrame#ProductDetailsCard QLabel { background: transparent; border: none; }")
            .arg(colors_.card, colors_.border));
    card_layout_ = new QHBoxLayout(card_);
    card_layout_->setContentsMargins(18, 18, 18, 18);
    card_layout_->setSpacing(20);
  });
  pieces_.push_back([this] {
    picture_ = new ui::ProductImageWidget(vendor_code_, card_, QSize(170, 224));
    card_layout_->addWidget(picture_, 0, Qt::AlignTop);
  });
  pieces_.push_back([this] {
    right_column_ = new QVBoxLayout();
    right_column_->setContentsMargins(0, 0, 0, 0);
    right_column_->setSpacing(10);
    const QString name = product_.name.trimmed();
    name_ = new ui::PlainLabel(name.isEmpty() ? QStringLiteral("Неизвестный товар") : name, card_);
    name_->setObjectName(QStringLiteral("ProductDetailsName"));
    name_->setWordWrap(true);
    name_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    name_->setFont(ui::roboto_points(15, QFont::DemiBold));
    name_->setStyleSheet(
        QStringLiteral("QLabel#ProductDetailsName { color: %1; padding: 2px 8px 8px 8px; }").arg(colors_.name));
    right_column_->addWidget(name_);
    grid_ = new QGridLayout();
    grid_->setHorizontalSpacing(8);
    grid_->setVerticalSpacing(2);
  });
  // One piece per field, so a long list does not lengthen a single step. The index is captured by
  // value because the loop is over when the piece runs. Field 0 goes to row 0, column 0, field 1
  // to row 0, column 1, and field 4 to row 2, column 0.
  for (std::size_t n = 0; n < fields_.size(); ++n) {
    pieces_.push_back([this, n] {
      const Field& field = fields_[n];
      auto* row = new ui::CopyRippleItem(field.label, field.shown, field.copied, toast_, card_);
      row->setMinimumWidth(185);
      grid_->addWidget(row, static_cast<int>(n / 2), static_cast<int>(n % 2));
    });
  }
  // Joins the parts made so far: the grid enters the column, the column enters the card beside the
  // picture, and the card enters the dialog. The button row is only created here; its leading
  // stretch pushes the buttons to the right.
  pieces_.push_back([this] {
    right_column_->addLayout(grid_);
    right_column_->addStretch(1);
    auto* hint = new ui::PlainLabel(QStringLiteral("Нажмите на любое значение, чтобы скопировать"), card_);
    hint->setObjectName(QStringLiteral("ProductDetailsHint"));
    hint->setStyleSheet(QStringLiteral("QLabel#ProductDetailsHint { color: %1; font-size: 11px; padding-left: 8px; }")
                            .arg(colors_.hint));
    right_column_->addWidget(hint);
    card_layout_->addLayout(right_column_, 1);
    content_layout()->addWidget(card_, 1);
    button_row_ = new QHBoxLayout();
    button_row_->setSpacing(10);
    button_row_->addStretch(1);
  });
  // Without a vendor code there is no page to open, so the button is not planned at all.
  if (!vendor_code_.isEmpty()) {
    pieces_.push_back([this] {
      open_button_ = new ui::RippleButton(QStringLiteral("Открыть на WB"), container());
      open_button_->setObjectName(QStringLiteral("ProductOpenButton"));
      open_button_->setFixedHeight(42);
      open_button_->setStyleSheet(
          QStringLiteral("QPushButton#ProductOpenButton { background: #7C3AED; color: #FFFFFF; border: none;"
                         " border-radius: 10px; padding: 0px 22px; font-weight: 600; font-size: 13px; }\n"
                         "QPushButton#ProductOpenButton:hover { background: #8B5CF6; }\n"
                         "QPushButton#ProductOpenButton:pressed { background: #6D28D9; }"));
      connect(open_button_, &QPushButton::clicked, this, &ProductDetailsDialog::_open_wb_product);
      button_row_->addWidget(open_button_);
    });
  }
  // Has to remain the last piece, because it also puts the finished button row into the dialog.
  pieces_.push_back([this] {
    close_button_ = new ui::RippleButton(QStringLiteral("Закрыть"), container());
    close_button_->setObjectName(QStringLiteral("ProductCloseButton"));
    close_button_->setFixedHeight(42);
    close_button_->setStyleSheet(
        QStringLiteral("QPushButton#ProductCloseButton { background: %1; color: %2; border: none; border-radius: 10px;"
                       " padding: 0px 24px; font-weight: 600; font-size: 13px; }\n"
                       "QPushButton#ProductCloseButton:hover { background: %3; }")
            .arg(colors_.close_background, colors_.close_text, colors_.close_hover));
    connect(close_button_, &QPushButton::clicked, this, [this] { close_animated(); });
    button_row_->addWidget(close_button_);
    content_layout()->addLayout(button_row_);
  });
}

void ProductDetailsDialog::_start_deferred_content() {
  // Makes repeated calls harmless: a pending step or a finished build is not started again.
  if (is_closing() || built_ || step_scheduled_) return;
  // The flag is set only when a callback was really scheduled, so after a null result a later call
  // can try again.
  if (_schedule_dialog_callback(0, [this] { _build_deferred_content(); }) != nullptr) step_scheduled_ = true;
}

void ProductDetailsDialog::_build_deferred_content() {
  // The scheduled step is the one running now, so the flag is cleared before anything else and set
  // again only if another pass is queued.
  step_scheduled_ = false;
  // Checked again here because closing may have begun while the callback was waiting.
  if (is_closing() || built_) return;
  if (next_piece_ < static_cast<int>(pieces_.size())) {
    // Advanced before the piece runs, so a piece that throws is not tried a second time.
    const int piece = next_piece_++;
    try {
      if (piece == failing_piece_) throw std::runtime_error("product card piece failed");
      pieces_[static_cast<std::size_t>(piece)]();
    } catch (...) {
      // The exception is held before the clean-up, so it can still be reported once the dialog has
      // been rejected.
      const std::exception_ptr error = std::current_exception();
      pieces_.clear();
      reject();  // ends the loading phase: the indicator goes with the dialog's shutdown
      crash::report_uncaught_exception(error, "product details");
      return;
    }
    // Also queued after the last piece, as the finishing work needs a pass of its own. Goods on
    // the way with five fields and a vendor code make 11 pieces, so the twelfth pass completes the
    // dialog.
    if (_schedule_dialog_callback(kStepMs, [this] { _build_deferred_content(); }) != nullptr) step_scheduled_ = true;
    return;
  }
  built_ = true;
  // The layouts are computed before the reveal, the outer one first because it gives the card the
  // size that its own layout divides. The reveal itself waits for one more callback.
  content_layout()->activate();
  if (card_layout_ != nullptr) card_layout_->activate();
  _schedule_dialog_callback(0, [this] { reveal_loaded_content(); });
}

void ProductDetailsDialog::_open_wb_product() {
  if (vendor_code_.isEmpty()) return;
  // Used only as a test: a code that yields no page address ends the call silently, without a
  // toast. The toast below therefore reports only whether an attempted opening succeeded.
  if (!product_page::product_page_url(vendor_code_)) return;
  const bool opened = product_page::open_product_page(vendor_code_, detail_shell_opener(this));
  if (toast_) {
    toast_->show_msg(opened ? QStringLiteral("Открыта страница товара")
                            : QStringLiteral("Не удалось открыть страницу товара"));
  }
}

}  // namespace velkano::shell
