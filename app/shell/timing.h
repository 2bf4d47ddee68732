#pragma once

#include "app/ui/motion.h"

#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

#include <functional>

// The shell's two kinds of timing: a deferred call guarded against its owner's destruction, and a
// 0-to-1 animation whose every value goes to one setter.
namespace velkano::shell {

// Runs action(owner) after `delay_ms` on the owner's thread, unless the owner is destroyed by
// then (the timer is the owner's, and the pointer is checked before the call).
template <typename Owner, typename F>
void call_later(Owner* owner, int delay_ms, F action) {
  QPointer<Owner> guard(owner);
  QTimer::singleShot(delay_ms, owner, [guard, action]() mutable {
    if (guard) action(guard.data());
  });
}

// A stopped animation from 0 to 1 owned by `parent`, handing every value to `apply`.
inline QVariantAnimation* make_progress_animation(QObject* parent, int duration_ms, QEasingCurve::Type curve,
                                                  std::function<void(qreal)> apply) {
  auto* animation = new QVariantAnimation(parent);
  ui::set_animation(animation, 0.0, 1.0, duration_ms, curve);
  QObject::connect(animation, &QVariantAnimation::valueChanged, parent,
                   [apply = std::move(apply)](const QVariant& v) { apply(v.toReal()); });
  return animation;
}

}  // namespace velkano::shell
