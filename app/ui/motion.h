#pragma once

#include <QEasingCurve>
#include <QVariant>

class QVariantAnimation;
class QWidget;

namespace velkano::ui {

// Every change of state in the kit is an animation with a fixed duration and curve: this stops
// `animation`, sets it to run from `from` to `to` over `duration_ms` (at least 1 ms) with
// `curve`, and starts it.
void run_animation(QVariantAnimation* animation, const QVariant& from, const QVariant& to, int duration_ms,
                   QEasingCurve::Type curve);
// The same without starting it, for animations that run together in a group.
void set_animation(QVariantAnimation* animation, const QVariant& from, const QVariant& to, int duration_ms,
                   QEasingCurve::Type curve);
// A new animation owned by `widget` whose every value, clamped to 0..1, is written to `*progress`
// before the widget is repainted: the motion behind a progress that the widget's paint reads.
QVariantAnimation* progress_animation(QWidget* widget, qreal* progress);

}  // namespace velkano::ui
