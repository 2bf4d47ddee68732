/*
 * Draws and drives a select field whose look depends on four numbers from 0 to 1 (hover, accent
 * line, chevron, floating hint), each moved by its own animation and read by paintEvent(). A click
 * leads through open_popup() to a list created inside the window, which reports back through
 * _select_index() and _popup_closed(). popup_ ties the two together: while it is set, no second
 * list opens. Indexes pass clamped(), so the current choice is -1 for an empty list and a valid
 * position otherwise.
 */
#include "app/ui/widgets/controls/filled_select.h"

#include "app/ui/motion.h"
#include "app/ui/styles.h"
#include "app/ui/typography.h"
#include "app/ui/widgets/controls/dropdown.h"
#include "app/ui/widgets/ripple/selection_check_box.h"
#include "app/ui/window_hooks.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace velkano::ui {

namespace {

struct SelectColors {
  QColor background, background_hover, value, muted, underline, accent;
};

SelectColors select_colors(bool enabled) {
  const Palette::Select& p = theme_palette(current_theme()).select;
  SelectColors c{p.background, p.background_hover, p.value, p.muted, p.underline, p.accent};
  if (!enabled) {
    c.value.setAlpha(90);
    c.muted.setAlpha(75);
    c.underline.setAlpha(65);
  }
  return c;
}

}  // namespace

MaterialFilledComboBox::MaterialFilledComboBox(const QString& hint, const QStringList& items, QWidget* parent)
    : QWidget(parent), hint_(hint), items_(items), current_index_(items.isEmpty() ? -1 : 0) {
  setFixedHeight(52);
  setMinimumWidth(240);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setMouseTracking(true);
  setAttribute(Qt::WA_StyledBackground, false);
  float_progress_ = currentText().isEmpty() ? 0.0 : 1.0;

  hover_anim_ = progress_animation(this, &hover_progress_);
  active_anim_ = progress_animation(this, &active_progress_);
  arrow_anim_ = progress_animation(this, &arrow_progress_);
  float_anim_ = progress_animation(this, &float_progress_);
}

MaterialFilledComboBox::~MaterialFilledComboBox() {
  // The popup has another widget as its host, so it can outlive this field; its application-wide
  // filter has to go before the field does.
  if (popup_ != nullptr) popup_->detach_filter();
}

QString MaterialFilledComboBox::currentText() const {
  return current_index_ >= 0 && current_index_ < items_.size() ? items_[current_index_] : QString();
}

// With three items, 7 becomes 2 and -4 becomes 0. An empty list gives -1, which also keeps
// std::clamp from getting an upper bound below its lower one.
int MaterialFilledComboBox::clamped(int index) const {
  if (items_.isEmpty()) return -1;
  return std::clamp(index, 0, static_cast<int>(items_.size()) - 1);
}

// Starts from the value the progress has now, so a move reversed halfway turns back from there
// without a jump.
void MaterialFilledComboBox::animate(QVariantAnimation* animation, qreal target, int duration_ms) {
  qreal from = 0;
  if (animation == hover_anim_) from = hover_progress_;
  if (animation == active_anim_) from = active_progress_;
  if (animation == arrow_anim_) from = arrow_progress_;
  if (animation == float_anim_) from = float_progress_;
  run_animation(animation, from, target, duration_ms, QEasingCurve::OutCubic);
}

void MaterialFilledComboBox::animate_float() {
  animate(float_anim_, (!currentText().isEmpty() || popup_ != nullptr) ? 1.0 : 0.0, 160);
}

void MaterialFilledComboBox::set_items(const QStringList& items, int current_index) {
  // An open list was built from the old items, so it goes at once, before they are replaced.
  close_popup(/*immediate=*/true);
  items_ = items;
  current_index_ = clamped(current_index);
  animate_float();
  update();
}

void MaterialFilledComboBox::setCurrentIndex(int index) { _select_index(index, false); }

void MaterialFilledComboBox::_select_index(int index, bool emit_signal) {
  const int next = clamped(index);
  const bool changed = next != current_index_;
  current_index_ = next;
  animate_float();
  update();
  // Sent last, so a slot that asks for currentIndex() gets the new choice; picking the current row
  // again sends nothing.
  if (changed && emit_signal) emit currentIndexChanged(next);
}

void MaterialFilledComboBox::open_popup() {
  if (!isEnabled() || items_.isEmpty() || popup_ != nullptr) return;
  expanded_ = true;
  animate(active_anim_, 1.0, 170);
  animate(arrow_anim_, 1.0, 180);
  animate(float_anim_, 1.0, 160);

  QWidget* window = this->window();
  QWidget* host = window;
  QRect bounds;
  if (auto* overlay_host = dynamic_cast<OverlayHost*>(window);
      overlay_host != nullptr && overlay_host->overlay_widget()) {
    host = overlay_host->overlay_widget();
    if (auto* card = dynamic_cast<ContainerHost*>(window); card != nullptr && card->container() != nullptr) {
      bounds = card->container()->geometry();
    }
  }
  // Still empty unless the window has both an overlay and a container; the list may then use the
  // whole host.
  if (!bounds.isValid()) bounds = host->rect();
  popup_ = new MaterialDropdownPopup(this, host, items_, current_index_, bounds);
  popup_->open_animated();
  update();
}

void MaterialFilledComboBox::close_popup(bool immediate) {
  if (popup_ == nullptr) return;
  if (!immediate) {
    // popup_ stays set while the list rolls back, so open_popup() does nothing until
    // _popup_closed() is called.
    popup_->close_animated();
    return;
  }
  // A plain copy is needed because _popup_closed() clears popup_. deleteLater() keeps the object
  // alive until control is back in the event loop, so this call may come from one of the popup's
  // own handlers.
  MaterialDropdownPopup* popup = popup_;
  popup->detach_filter();
  popup->hide();
  popup->deleteLater();
  _popup_closed(popup);
}

void MaterialFilledComboBox::_popup_closed(MaterialDropdownPopup* popup) {
  // A late report from a list that was already dropped must not reset the state of the current
  // one.
  if (popup != popup_) return;
  // Cleared before animate_float(), which would otherwise still count the list as open.
  popup_ = nullptr;
  expanded_ = false;
  animate(active_anim_, 0.0, 170);
  animate(arrow_anim_, 0.0, 180);
  animate_float();
  update();
}

void MaterialFilledComboBox::setEnabled(bool enabled) {
  if (!enabled) close_popup(/*immediate=*/true);
  QWidget::setEnabled(enabled);
  update();
}

void MaterialFilledComboBox::update_style() {
  if (popup_ != nullptr) popup_->update_style();
  update();
}

void MaterialFilledComboBox::enterEvent(QEnterEvent* event) {
  animate(hover_anim_, 1.0, 130);
  QWidget::enterEvent(event);
}

void MaterialFilledComboBox::leaveEvent(QEvent* event) {
  animate(hover_anim_, 0.0, 130);
  QWidget::leaveEvent(event);
}

void MaterialFilledComboBox::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isEnabled()) {
    if (popup_ != nullptr && popup_->isVisible()) {
      close_popup();
    } else {
      open_popup();
    }
  }
  QWidget::mouseReleaseEvent(event);
}

void MaterialFilledComboBox::hideEvent(QHideEvent* event) {
  close_popup(/*immediate=*/true);
  QWidget::hideEvent(event);
}

void MaterialFilledComboBox::paintEvent(QPaintEvent*) {
  const bool enabled = isEnabled();
  const SelectColors c = select_colors(enabled);
  const qreal f = std::clamp(float_progress_, 0.0, 1.0);
  const qreal a = std::clamp(active_progress_, 0.0, 1.0);
  const int w = width();
  const int h = height();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);

  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  QColor background = mix_colors(c.background, c.background_hover, hover_progress_);
  if (!enabled) background.setAlpha(105);
  p.fillPath(shape, background);

  const QColor accented = mix_colors(c.muted, c.accent, a);
  p.setFont(roboto_points(static_cast<int>(std::nearbyint(10 - 2 * f))));
  p.setPen(accented);
  p.drawText(QRectF(14, 15 - 9 * f, w - 50, 22 - 7 * f), Qt::AlignLeft | Qt::AlignVCenter, hint_);

  const QString current = currentText();
  if (f > 0.55 && !current.isEmpty()) {
    const QFont value_font = roboto_points(10);
    p.setFont(value_font);
    p.setPen(c.value);
    const QString shown = QFontMetrics(value_font).elidedText(current, Qt::ElideRight, std::max(20, w - 58));
    p.drawText(QRectF(14, 21, w - 54, 25), Qt::AlignLeft | Qt::AlignVCenter, shown);
  }

  p.save();
  // The clip trims the ends of both lines to the rounded corners; without antialiasing they keep
  // sharp edges.
  p.setClipPath(shape);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(QRectF(0, h - 1, w, 1), c.underline);
  if (w * a > 0.1) {
    // The accent line grows from the middle: at w = 240 and a = 0.5 it is 120 px long and starts
    // at x = 60.
    const qreal line = w * a;
    p.fillRect(QRectF((w - line) / 2.0, h - 2, line, 2), c.accent);
  }
  p.restore();

  const qreal cx = w - 20;
  const qreal cy = 27;
  // e places the chevron's ends and m its tip: at progress 0 they are -1.6 and 1.6, so it points
  // down; at 0.5 it is flat; at 1 it points up.
  const qreal e = -1.6 + 3.2 * arrow_progress_;
  const qreal m = 1.6 - 3.2 * arrow_progress_;
  p.setPen(QPen(accented, 1.35, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  const QPointF chevron[3] = {{cx - 3.5, cy + e}, {cx, cy + m}, {cx + 3.5, cy + e}};
  p.drawPolyline(chevron, 3);
}

}  // namespace velkano::ui
