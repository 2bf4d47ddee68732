#pragma once

#include <QEasingCurve>
#include <QVariant>

class QVariantAnimation;

namespace velkano::ui {

// Every change of state in the kit is an animation with a fixed duration and curve: this stops
// `animation`, sets it to run from `from` to `to` over `duration_ms` (at least 1 ms) with
// `curve`, and starts it.
void run_animation(QVariantAnimation* animation, const QVariant& from, const QVariant& to, int duration_ms,
                   QEasingCurve::Type curve);
// The same without starting it, for animations that run together in a group.
void set_animation(QVariantAnimation* animation, const QVariant& from, const QVariant& to, int duration_ms,
                   QEasingCurve::Type curve);

}  // namespace velkano::ui
