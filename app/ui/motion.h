#pragma once

#include <QEasingCurve>
#include <QVariant>

#include <chrono>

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
// The same with a named duration: the kit's timings are std::chrono::milliseconds constants.
inline void run_animation(QVariantAnimation* animation, const QVariant& from, const QVariant& to,
                          std::chrono::milliseconds duration, QEasingCurve::Type curve) {
  run_animation(animation, from, to, static_cast<int>(duration.count()), curve);
}
inline void set_animation(QVariantAnimation* animation, const QVariant& from, const QVariant& to,
                          std::chrono::milliseconds duration, QEasingCurve::Type curve) {
  set_animation(animation, from, to, static_cast<int>(duration.count()), curve);
}
// Milliseconds as Qt's int arguments take them.
constexpr int ms(std::chrono::milliseconds duration) { return static_cast<int>(duration.count()); }

// A new animation owned by `widget` whose every value, clamped to 0..1, is written to `*progress`
// before the widget is repainted: the motion behind a progress that the widget's paint reads.
QVariantAnimation* progress_animation(QWidget* widget, qreal* progress);

}  // namespace velkano::ui
