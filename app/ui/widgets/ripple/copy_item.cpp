/*
 * Copies a stored value to the clipboard on a left click, with a ripple painted under the shown
 * text. The press starts the ripple in the engine; the release lets it fade, copies the value and
 * reports it on the toast if that still exists. A click action set by the owner replaces both
 * halves. The titled row stacks an optional title over such a label and takes its colours from the
 * theme once, at construction.
 */
#include "app/ui/widgets/ripple/copy_item.h"

#include "app/ui/styles.h"
#include "app/ui/widgets/feedback/toast.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPicture>
#include <QVBoxLayout>

namespace velkano::ui {

ClickableRippleLabel::ClickableRippleLabel(const QString& text, const QVariant& copy_value, MinimalToast* toast_ref,
                                           QWidget* parent)
    : PlainLabel(text, parent), copy_value_(copy_value), toast_ref_(toast_ref) {
  // The array starts out as (0, 0) pairs, which would answer width 0 with a height nobody
  // measured; -1 matches no width that reaches the slots.
  measured_heights_.fill({-1, 0});
  ripple_.init_ripple(this);
  setCursor(Qt::PointingHandCursor);
  setWordWrap(true);
  setContentsMargins(8, 6, 8, 6);
}

void ClickableRippleLabel::mousePressEvent(QMouseEvent* event) {
  // The release returns early too, so a ripple started here would never fade. Without the base
  // call the event stays accepted and does not go on to the parent.
  if (click_action_) return;
  if (event->button() == Qt::LeftButton) ripple_.start_press_ripple(event->position(), QRectF(rect()));
  QLabel::mousePressEvent(event);
}

void ClickableRippleLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (click_action_) {
    click_action_();
    return;
  }
  if (event->button() == Qt::LeftButton) {
    ripple_.start_release_ripple();
    // A variant with no string form gives an empty string here.
    const QString value = copy_value_.toString();
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(value);
    if (toast_ref_ != nullptr) toast_ref_->show_msg(QStringLiteral("Скопировано: ") + value);
  }
  QLabel::mouseReleaseEvent(event);
}

bool ClickableRippleLabel::TextShape::operator==(const TextShape& other) const {
  return text == other.text && font == other.font && margins == other.margins && frame_width == other.frame_width &&
         margin == other.margin && indent == other.indent && alignment == other.alignment && format == other.format &&
         word_wrap == other.word_wrap;
}

ClickableRippleLabel::TextShape ClickableRippleLabel::text_shape() const {
  return {text(),
          font(),
          contentsMargins(),
          frameWidth(),
          margin(),
          indent(),
          static_cast<int>(alignment()),
          static_cast<int>(textFormat()),
          wordWrap()};
}

int ClickableRippleLabel::heightForWidth(int width) const {
  // The kept heights describe text only, so a pixmap, movie or picture is measured afresh; a
  // negative width must not reach the slots, where -1 means free.
  if (width < 0 || !pixmap().isNull() || movie() != nullptr || !picture().isNull()) {
    return QLabel::heightForWidth(width);
  }
  TextShape shape = text_shape();
  // Any change of shape makes the kept heights stale together. The next slot can stay where it is,
  // since all of them are free again.
  if (!(shape == measured_shape_)) {
    measured_shape_ = std::move(shape);
    measured_heights_.fill({-1, 0});
  }
  for (const auto& [measured_width, height] : measured_heights_) {
    if (measured_width == width) return height;
  }
  const int height = QLabel::heightForWidth(width);
  // The slots form a ring: after slot 3 comes slot 0, so a fifth width replaces the oldest.
  measured_heights_[next_measure_slot_] = {width, height};
  next_measure_slot_ = (next_measure_slot_ + 1) % measured_heights_.size();
  return height;
}

void ClickableRippleLabel::paintEvent(QPaintEvent* event) {
  {
    // The inner block ends this painter before QLabel opens its own, as a widget takes one active
    // painter at a time.
    QPainter painter(this);
    ripple_.draw_ripple(painter, QRectF(rect()), 6);
  }
  QLabel::paintEvent(event);
}

CopyRippleItem::CopyRippleItem(const QString& label_title, const QString& text_value, const QVariant& copy_value,
                               MinimalToast* toast_ref, QWidget* parent)
    : QWidget(parent) {
  const Palette::CopyItem& colors = theme_palette(current_theme()).copy_item;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(0);
  if (!label_title.isEmpty()) {
    title_label_ = new PlainLabel(label_title, this);
    // The 8 px padding lines the title up with the value, whose left margin is 8.
    title_label_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px; border: none; padding-left: 8px; background: transparent;")
            .arg(css_hex(colors.title)));
    layout->addWidget(title_label_);
  }
  val_lbl_ = new ClickableRippleLabel(text_value, copy_value, toast_ref, this);
  val_lbl_->setStyleSheet(
      QStringLiteral("color: %1; font-size: 14px; font-weight: bold; border: none; background: transparent;")
          .arg(css_hex(colors.value)));
  layout->addWidget(val_lbl_);
}

}  // namespace velkano::ui
