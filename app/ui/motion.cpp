/*
 * run_animation is set_animation plus a start, and progress_animation builds the animation that
 * such calls then drive.
 */
#include "app/ui/motion.h"

#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>

namespace velkano::ui {

void set_animation(QVariantAnimation* animation, const QVariant& from, const QVariant& to, int duration_ms,
                   QEasingCurve::Type curve) {
  if (animation == nullptr) return;
  // A running animation would otherwise jump to the new values midway.
  animation->stop();
  animation->setStartValue(from);
  animation->setEndValue(to);
  animation->setDuration(std::max(1, duration_ms));
  animation->setEasingCurve(curve);
}

void run_animation(QVariantAnimation* animation, const QVariant& from, const QVariant& to, int duration_ms,
                   QEasingCurve::Type curve) {
  if (animation == nullptr) return;
  set_animation(animation, from, to, duration_ms, curve);
  animation->start();
}

QVariantAnimation* progress_animation(QWidget* widget, qreal* progress) {
  auto* animation = new QVariantAnimation(widget);
  // The widget is the connection's context, so its destruction ends the calls; `progress` must
  // live as long. A curve that overshoots to 1.08 stores 1.0.
  QObject::connect(animation, &QVariantAnimation::valueChanged, widget, [widget, progress](const QVariant& v) {
    *progress = std::clamp(v.toReal(), 0.0, 1.0);
    widget->update();
  });
  return animation;
}

}  // namespace velkano::ui
