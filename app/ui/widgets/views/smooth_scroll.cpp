/*
 * Turns wheel turns into an animated run of the vertical scroll bar: wheelEvent() picks a target,
 * and the animation's value handler writes each step into the bar.
 */
#include "app/ui/widgets/views/smooth_scroll.h"

#include "app/ui/motion.h"

#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>

namespace velkano::ui {

namespace {

constexpr int kGlideMs = 300;
constexpr double kPixelsPerWheelUnit = 0.8;

}  // namespace

SmoothScrollArea::SmoothScrollArea(QWidget* parent) : QScrollArea(parent) {
  scroll_anim_ = new QVariantAnimation(this);
  set_animation(scroll_anim_, 0.0, 0.0, kGlideMs, QEasingCurve::OutCubic);
  connect(scroll_anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    verticalScrollBar()->setValue(static_cast<int>(value.toDouble()));  // toward zero
  });
}

void SmoothScrollArea::wheelEvent(QWheelEvent* event) {
  QScrollBar* bar = verticalScrollBar();
  const double step = kPixelsPerWheelUnit * event->angleDelta().y();
  const int base = scroll_anim_->state() == QAbstractAnimation::Running
                       ? static_cast<int>(scroll_anim_->currentValue().toDouble())
                       : bar->value();
  // A positive delta scrolls up: at value 50, +120 units aim at 50 - 96 = -46, held at a minimum
  // of 0, and -120 units aim at 146. The glide starts at the bar's own value, so nothing jumps.
  target_ = std::clamp(base - static_cast<int>(step), bar->minimum(), bar->maximum());
  run_animation(scroll_anim_, static_cast<double>(bar->value()), static_cast<double>(target_), kGlideMs,
                QEasingCurve::OutCubic);
  event->accept();
}

}  // namespace velkano::ui
