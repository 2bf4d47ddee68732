/*
 * Runs an on/off switch that is drawn from one number, progress_, sliding between 0 and 1. A
 * press, by mouse or key, only arms the switch and starts the ripple; the release disarms it and
 * may call toggle(), which goes through setChecked(), where the state changes. checked_ switches
 * at once while progress_ follows, so the picture lags behind isChecked() during a slide.
 */
#include "app/ui/widgets/controls/toggle.h"

#include "app/ui/motion.h"
#include "app/ui/styles.h"
#include "app/ui/widgets/ripple/selection_check_box.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace velkano::ui {

namespace {

struct ToggleColors {
  QColor track_off, track_on, border_off, border_on, thumb_off, thumb_on;
};

ToggleColors toggle_colors(bool enabled) {
  const Palette::Toggle& p = theme_palette(current_theme()).toggle;
  ToggleColors c{p.track_off, p.track_on, p.border_off, p.border_on, p.thumb_off, p.thumb_on};
  if (!enabled) {
    c.track_off.setAlpha(55);
    c.track_on.setAlpha(55);
    c.border_off.setAlpha(70);
    c.border_on.setAlpha(70);
    c.thumb_off.setAlpha(95);
    c.thumb_on.setAlpha(95);
  }
  return c;
}

bool is_toggle_key(int key) { return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter; }

}  // namespace

MaterialToggle::MaterialToggle(QWidget* parent) : QWidget(parent) {
  setFixedSize(68, 44);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  ripple_.init_ripple(this);
  anim_ = progress_animation(this, &progress_);
}

// x runs from 22 (off) to 46 (on), with 34 halfway: the two ends lie evenly about the middle of
// the 68 px width.
QPointF MaterialToggle::thumb_center() const { return QPointF(22 + 24 * progress_, 22); }

void MaterialToggle::setChecked(bool value) {
  // Without this return, a call with the current value would send toggled() again, and two
  // switches that set each other would never stop.
  if (value == checked_) return;
  checked_ = value;
  run_animation(anim_, progress_, value ? 1.0 : 0.0, 210, QEasingCurve::OutCubic);
  emit toggled(value);
}

void MaterialToggle::toggle() { setChecked(!checked_); }

void MaterialToggle::start_thumb_ripple() {
  const QPointF centre = thumb_center();
  // Kept in a field because paintEvent() uses it for the whole ripple: the circle stays where the
  // press found the thumb, while the thumb slides on.
  ripple_clip_rect_ = QRectF(centre.x() - 21, centre.y() - 21, 42, 42);
  ripple_.start_press_ripple(centre, ripple_clip_rect_);
}

void MaterialToggle::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && isEnabled()) {
    press_armed_ = true;
    start_thumb_ripple();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void MaterialToggle::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && press_armed_) {
    press_armed_ = false;
    ripple_.start_release_ripple();
    // A release outside still ends the ripple, but leaves the state alone.
    if (rect().contains(event->position().toPoint())) toggle();
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void MaterialToggle::keyPressEvent(QKeyEvent* event) {
  // Holding the key down sends repeats, which would restart the ripple again and again.
  if (is_toggle_key(event->key()) && !event->isAutoRepeat() && isEnabled()) {
    press_armed_ = true;
    start_thumb_ripple();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MaterialToggle::keyReleaseEvent(QKeyEvent* event) {
  // press_armed_ leaves out a key that went down in another widget before the focus came here.
  if (is_toggle_key(event->key()) && !event->isAutoRepeat() && press_armed_) {
    press_armed_ = false;
    ripple_.start_release_ripple();
    toggle();
    event->accept();
    return;
  }
  QWidget::keyReleaseEvent(event);
}

void MaterialToggle::paintEvent(QPaintEvent*) {
  const qreal p = progress_;
  const bool enabled = isEnabled();
  const ToggleColors c = toggle_colors(enabled);
  const QPointF centre = thumb_center();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);

  painter.setPen(QPen(mix_colors(c.border_off, c.border_on, p), 1.25));
  painter.setBrush(mix_colors(c.track_off, c.track_on, p));
  painter.drawRoundedRect(QRectF(7, 6, 54, 32), 16, 16);

  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0, enabled ? 42 : 18));
  painter.drawEllipse(centre + QPointF(0, 1), 11, 11);
  painter.setBrush(mix_colors(c.thumb_off, c.thumb_on, p));
  painter.drawEllipse(centre, 11, 11);

  // The check mark is absent up to p = 0.48 and then fades in: p = 0.74 gives about half opacity,
  // p = 1 full.
  const qreal check = std::clamp((p - 0.48) / 0.52, 0.0, 1.0);
  if (check > 0) {
    QColor mark(0x0A, 0x84, 0xFF);
    mark.setAlpha(static_cast<int>(std::nearbyint(255 * check)));
    painter.setPen(QPen(mark, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const QPointF points[3] = {centre + QPointF(-4.5, 0), centre + QPointF(-1.2, 3.2), centre + QPointF(5.2, -4.0)};
    painter.drawPolyline(points, 3);
  }

  if (hasFocus() && !ripple_.is_pressed()) {
    painter.setPen(QPen(QColor(0x0A, 0x84, 0xFF, 55), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, 14, 14);
  }

  if (!ripple_clip_rect_.isEmpty()) ripple_.draw_ripple(painter, ripple_clip_rect_, 21);
}

}  // namespace velkano::ui
