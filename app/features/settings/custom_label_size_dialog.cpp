/*
 * Asks for a label width and height in two digit-only fields and turns them into a confirmed size.
 * Enter in a field and the save button both run _save, which either writes a message to the error
 * line and leaves the card open, or stores the size, raises the confirmed flag and starts the
 * animated close. Cancel goes straight to the close, so the flag stays false. Which sizes are
 * acceptable is decided by custom_size_allowed, not by the fields themselves.
 */
#include "app/features/settings/custom_label_size_dialog.h"

#include "app/ui/plain_label.h"
#include "app/ui/styles.h"
#include "app/ui/typography.h"
#include "app/ui/widgets/menus/outlined_field.h"
#include "app/ui/widgets/ripple/ripple_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace velkano::print_settings {

namespace {

// Fills the row exactly: 2 * 186 plus the 12 px gap is 384, the card's 440 less its two side
// margins of 28. A change to one of these numbers has to be matched in the others.
constexpr int kFieldWidth = 186;
constexpr int kMaxDigits = 3;

}  // namespace

// The current size only seeds selected_size_, which is what the caller reads after a cancel; the
// fields themselves start empty.
CustomLabelSizeDialog::CustomLabelSizeDialog(LabelDimensions current_size, QWidget* parent)
    : ui::AnimatedDialog(QStringLiteral("Свой размер этикетки"), kWidth, kHeight, parent),
      selected_size_(current_size) {
  setObjectName(QStringLiteral("CustomLabelSizeDialog"));
  // The colours are picked once, for the theme in force when the card is built.
  const bool dark = ui::current_theme_is_dark();
  QVBoxLayout* layout = content_layout();
  layout->setContentsMargins(28, 8, 28, 24);
  layout->setSpacing(0);

  auto* note = new ui::PlainLabel(QStringLiteral("Укажите точный размер рулонной этикетки в миллиметрах"), container());
  note->setObjectName(QStringLiteral("custom_size_note"));
  note->setFont(ui::roboto_points(10));
  note->setAlignment(Qt::AlignCenter);
  note->setWordWrap(true);
  note->setStyleSheet(QStringLiteral("QLabel#custom_size_note { color: %1; background: transparent; border: none; }")
                          .arg(dark ? QStringLiteral("#A1A1AA") : QStringLiteral("#6B7280")));
  layout->addWidget(note);
  layout->addSpacing(18);

  auto* fields = new QHBoxLayout();
  fields->setSpacing(12);
  // An empty text matches too. That lets a field be cleared while typing, and it also lets Enter
  // in an empty field reach _save, because QLineEdit emits returnPressed only for input its
  // validator accepts.
  static const QRegularExpression digits(QStringLiteral("^[0-9]{0,3}$"));
  width_field_ = new ui::OutlinedSearchLineEdit(QStringLiteral("Ширина, мм"), container());
  height_field_ = new ui::OutlinedSearchLineEdit(QStringLiteral("Высота, мм"), container());
  for (ui::OutlinedSearchLineEdit* field : {width_field_, height_field_}) {
    field->setFixedWidth(kFieldWidth);
    field->setMaxLength(kMaxDigits);
    // The field is the validator's parent, so each validator goes away with its field.
    field->setValidator(new QRegularExpressionValidator(digits, field));
    field->update_colors();
    connect(field, &QLineEdit::returnPressed, this, &CustomLabelSizeDialog::_save);
    fields->addWidget(field);
  }
  layout->addLayout(fields);

  error_label_ = new ui::PlainLabel(container());
  error_label_->setObjectName(QStringLiteral("custom_size_error"));
  error_label_->setFont(ui::roboto_points(9));
  error_label_->setAlignment(Qt::AlignCenter);
  // The height is held even while the line is empty, so a message appears without pushing the
  // buttons down.
  error_label_->setFixedHeight(28);
  error_label_->setStyleSheet(
      QStringLiteral("QLabel#custom_size_error { color: #FF453A; background: transparent; border: none; }"));
  layout->addWidget(error_label_);
  layout->addStretch(1);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(10);
  cancel_button_ = new ui::RippleButton(QStringLiteral("Отмена"), container());
  cancel_button_->setObjectName(QStringLiteral("custom_size_cancel"));
  save_button_ = new ui::RippleButton(QStringLiteral("Сохранить"), container());
  save_button_->setObjectName(QStringLiteral("custom_size_save"));
  cancel_button_->setStyleSheet(
      QStringLiteral("QPushButton#custom_size_cancel { background-color: %1; color: %2; border: none;"
                     " border-radius: 10px; font-size: 14px; font-weight: 600; }"
                     "QPushButton#custom_size_cancel:hover { background-color: %3; }")
          .arg(dark ? QStringLiteral("#27272A") : QStringLiteral("#F4F4F5"),
               dark ? QStringLiteral("#F4F4F5") : QStringLiteral("#1C1C1E"),
               dark ? QStringLiteral("#3F3F46") : QStringLiteral("#E5E5EA")));
  save_button_->setStyleSheet(
      QStringLiteral("QPushButton#custom_size_save { background-color: #0A84FF; color: #FFFFFF; border: none;"
                     " border-radius: 10px; font-size: 14px; font-weight: 600; }"
                     "QPushButton#custom_size_save:hover { background-color: #0077ED; }"));
  for (ui::RippleButton* button : {cancel_button_, save_button_}) {
    button->setFixedHeight(40);
    button->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(button, 1);
  }
  layout->addLayout(buttons);

  connect(cancel_button_, &QPushButton::clicked, this, &CustomLabelSizeDialog::close_animated);
  connect(save_button_, &QPushButton::clicked, this, &CustomLabelSizeDialog::_save);
}

void CustomLabelSizeDialog::_save() {
  bool width_ok = false;
  bool height_ok = false;
  // toInt reports failure for an empty text, which is how a field left blank is noticed. Three
  // digits cannot overflow an int.
  const int width = width_field_->text().trimmed().toInt(&width_ok);
  const int height = height_field_->text().trimmed().toInt(&height_ok);
  if (!width_ok || !height_ok) {
    error_label_->setText(QStringLiteral("Введите ширину и высоту"));
    return;
  }
  // Numbers that parse may still be out of range: 5 and 40 stop here because the width is below
  // 10, while 200 and 300 pass. The card stays open for a correction.
  if (!custom_size_allowed(width, height)) {
    error_label_->setText(QStringLiteral("Допустимо: ширина 10\u2013200 мм, высота 10\u2013300 мм"));
    return;
  }
  // The size and the flag are both in place before the close begins, so the caller finds a
  // complete answer once the card is gone.
  selected_size_ = LabelDimensions{width, height};
  confirmed_ = true;
  close_animated();
}

}  // namespace velkano::print_settings
