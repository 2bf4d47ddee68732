/*
 * Drives a single ripple from press to fade and paints it. A press starts the radius animation at
 * full alpha; a release shortens the remaining growth and starts a one-shot timer, which starts
 * the alpha animation, whose end clears the state. The pressed and release-in-progress flags
 * decide which of these late callbacks still count. init_ripple has to come first, since it
 * creates the animations and the timer; each step asks the target, or a hook in its place, to
 * repaint.
 */
#include "app/ui/widgets/ripple/ripple_engine.h"
#include "app/ui/motion.h"

#include "app/ui/palette.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace velkano::ui {

namespace {

using std::chrono::milliseconds;
constexpr milliseconds kGrow{1150};        // the disc's growth while held
constexpr milliseconds kFade{620};         // its fade after the release
constexpr milliseconds kFinishLeast{180};  // the growth left after a release: 180..680 ms
constexpr milliseconds kFinishRange{500};
constexpr milliseconds kShortestPress{90};       // a press counts as lasting at least this
constexpr milliseconds kExpansionWaitLeast{80};  // the fade waits for part of the growth: 80..260 ms
constexpr milliseconds kExpansionWaitMost{260};

// Counts from its first call, so only differences between two readings mean anything.
qint64 monotonic_ms() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}

}  // namespace

// If the target went first, it took its children along and these guarded pointers are null, which
// makes the deletes do nothing.
RippleMixin::~RippleMixin() {
  // The animations belong to the target, which may outlive this engine (an item delegate's
  // view); they must not call back into a destroyed engine.
  delete radius_anim_.data();
  delete alpha_anim_.data();
  delete release_timer_.data();
}

// Call it once per engine: a second call would leave the first animations on the target, still
// writing to these fields. An empty clock selects the monotonic one.
void RippleMixin::init_ripple(QWidget* target, Clock clock) {
  target_ = target;
  clock_ = clock ? std::move(clock) : Clock(monotonic_ms);

  radius_anim_ = new QVariantAnimation(target);
  QObject::connect(radius_anim_, &QVariantAnimation::valueChanged, target, [this](const QVariant& v) {
    ripple_radius_ = std::max(0.0, v.toReal());
    request_ripple_update();
  });

  alpha_anim_ = new QVariantAnimation(target);
  QObject::connect(alpha_anim_, &QVariantAnimation::valueChanged, target, [this](const QVariant& v) {
    ripple_alpha_ = std::max(0.0, v.toReal());
    request_ripple_update();
  });
  // finished comes only when the fade runs to its end; stopping the animation for a new press does
  // not emit it.
  QObject::connect(alpha_anim_, &QAbstractAnimation::finished, target, [this] { on_alpha_animation_finished(); });

  release_timer_ = new QTimer(target);
  release_timer_->setSingleShot(true);
  release_timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(release_timer_, &QTimer::timeout, target, [this] { begin_ripple_fade(); });
}

int RippleMixin::peak_ripple_alpha() { return theme_palette(current_exact_light_theme()).ripple.peak_alpha; }

QColor RippleMixin::ripple_color() { return theme_palette(current_exact_light_theme()).ripple.ink; }

qint64 RippleMixin::press_elapsed_ms() const {
  // A negative start means no press has been timed yet.
  if (press_started_ms_ < 0) return 0;
  return std::max<qint64>(0, clock_() - press_started_ms_);
}

void RippleMixin::start_press_ripple(QPointF pos, const QRectF& rect) {
  if (radius_anim_ == nullptr || rect.width() <= 0 || rect.height() <= 0) return;
  // Whatever is left of an earlier ripple stops first, or its timer and animations would go on
  // changing the new one.
  release_timer_->stop();
  radius_anim_->stop();
  alpha_anim_->stop();
  release_in_progress_ = false;
  is_pressed_ = true;
  ripple_pos_ = pos;

  const qreal px = pos.x() - rect.left();
  const qreal py = pos.y() - rect.top();
  // The disc has to reach the corner farthest from the press. In a 100 x 40 rectangle pressed at
  // (20, 10), dx = 80 and dy = 30, the distance is about 85.4 and the radius about 98.3. The extra
  // 15 % covers that corner before the growth ends.
  const qreal dx = std::max(px, rect.width() - px);
  const qreal dy = std::max(py, rect.height() - py);
  max_radius_ = 1.15 * std::sqrt(dx * dx + dy * dy);

  ripple_radius_ = 0;
  // Ink and peak are read once per press, so a theme switch does not recolour a running ripple.
  ink_ = ripple_color();
  peak_alpha_ = peak_ripple_alpha();
  ripple_alpha_ = peak_alpha_;
  press_started_ms_ = clock_();

  run_animation(radius_anim_, 0.0, max_radius_, kGrow, QEasingCurve::OutCubic);
  request_ripple_update();
}

void RippleMixin::start_release_ripple() {
  const qreal max = max_radius_;
  // Nothing has been pressed, or the ripple is already cleared: only the flag needs dropping.
  if (max <= 0 || radius_anim_ == nullptr) {
    is_pressed_ = false;
    return;
  }
  is_pressed_ = false;
  release_in_progress_ = true;
  release_timer_->stop();

  const qreal r = std::max(0.0, ripple_radius_);
  const qreal a = std::max(0.0, ripple_alpha_);
  const qreal remaining = std::clamp(1.0 - r / max, 0.0, 1.0);

  radius_anim_->stop();
  // The less the disc has grown, the longer it may take to finish. At half its radius, remaining
  // is 0.5 and the growth gets 180 + 250 = 430 ms.
  const int finish_ms = std::clamp(static_cast<int>(ms(kFinishLeast) + ms(kFinishRange) * remaining), ms(kFinishLeast),
                                   ms(kFinishLeast) + ms(kFinishRange));
  // The last half percent is not worth an animation, so the radius jumps to its end.
  if (r < 0.995 * max) {
    run_animation(radius_anim_, r, max, finish_ms, QEasingCurve::OutCubic);
  } else {
    ripple_radius_ = max;
  }

  // A press counts as lasting at least 90 ms; the fade waits for part of the expansion too.
  const qint64 press_wait = std::max<qint64>(0, ms(kShortestPress) - press_elapsed_ms());
  // For 430 ms of growth this gives 180 ms. Released 30 ms after the press, press_wait is 60, so
  // the timer runs for the longer 180.
  const int expansion_wait =
      std::clamp(static_cast<int>(0.42 * finish_ms), ms(kExpansionWaitLeast), ms(kExpansionWaitMost));
  // An alpha of zero goes back to the peak, as begin_ripple_fade would otherwise clear the ripple
  // without a fade.
  ripple_alpha_ = a > 0 ? a : peak_alpha_;

  release_timer_->start(static_cast<int>(std::max<qint64>(press_wait, expansion_wait)));
  request_ripple_update();
}

void RippleMixin::begin_ripple_fade() {
  // A new press may have come since the timer was started; its ripple must not fade while held.
  if (is_pressed_ || !release_in_progress_ || max_radius_ <= 0 || alpha_anim_ == nullptr) return;
  const qreal a = std::max(0.0, ripple_alpha_);
  if (a <= 0.01) {
    clear();
    return;
  }
  // The radius animation is left running, so the disc can still grow while it fades.
  run_animation(alpha_anim_, a, 0.0, kFade, QEasingCurve::InOutSine);
}

void RippleMixin::on_alpha_animation_finished() {
  if (release_in_progress_ && !is_pressed_) clear();
}

void RippleMixin::clear() {
  // An override takes over the whole clearing and has to call clear_ripple() itself, or the state
  // stays as it was.
  if (clear_override_) {
    clear_override_();
  } else {
    clear_ripple();
  }
}

void RippleMixin::clear_ripple() {
  if (is_pressed_) return;  // a held press keeps its ripple
  if (release_timer_ != nullptr) release_timer_->stop();
  if (radius_anim_ != nullptr) radius_anim_->stop();
  if (alpha_anim_ != nullptr) alpha_anim_->stop();
  release_in_progress_ = false;
  ripple_radius_ = 0;
  ripple_alpha_ = 0;
  // With the maximum at zero, a stray release later starts no new fade.
  max_radius_ = 0;
  request_ripple_update();
}

void RippleMixin::request_ripple_update() {
  // The hook replaces the default repaint, so an owner can limit it to a smaller region.
  if (update_region_hook_) {
    update_region_hook_();
    return;
  }
  if (target_ == nullptr) return;
  // A scroll area shows its content on the viewport; updating the view itself would not repaint
  // that.
  if (auto* view = qobject_cast<QAbstractScrollArea*>(target_.data())) {
    view->viewport()->update();
    return;
  }
  target_->update();
}

const QImage& RippleMixin::rounded_mask(QSize pixels, qreal radius, qreal ratio) const {
  // Rounding to whole numbers keeps tiny floating-point differences from forcing a new mask:
  // radius 8 at ratio 1.25 gives 800 and 1250.
  const auto key =
      std::make_tuple(pixels.width(), pixels.height(), std::llround(radius * 100), std::llround(ratio * 1000));
  if (key == mask_key_ && !mask_.isNull()) return mask_;
  mask_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  // Set before painting, so that the painter works in logical units, as the rectangle and radius
  // below do.
  mask_.setDevicePixelRatio(ratio);
  mask_.fill(Qt::transparent);
  QPainter p(&mask_);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  const QSizeF logical(pixels.width() / ratio, pixels.height() / ratio);
  p.drawRoundedRect(QRectF(QPointF(0, 0), logical), radius, radius);
  p.end();
  mask_key_ = key;
  return mask_;
}

void RippleMixin::draw_ripple(QPainter& painter, const QRectF& rect, qreal clip_radius) const {
  const qreal radius = ripple_radius_;
  const int alpha = static_cast<int>(std::clamp(ripple_alpha_, 0.0, 255.0));
  // Alpha is cut to a whole number, so anything below 1 draws nothing.
  if (radius <= 0.01 || alpha == 0 || rect.width() <= 0 || rect.height() <= 0) return;
  QColor color = ink_;
  color.setAlpha(alpha);

  if (clip_radius <= 0) {  // a plain rectangle clips without jagged edges
    // The painter belongs to the caller, who goes on drawing with it; the clip is intersected so
    // that the caller's own clip still holds.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(ripple_pos_, radius, radius);
    painter.restore();
    return;
  }

  const qreal ratio = painter.device() != nullptr ? std::max<qreal>(1.0, painter.device()->devicePixelRatioF()) : 1.0;
  // Rounded up so that the image covers the whole rectangle: 226 wide at ratio 1.25 is 282.5, so
  // 283 pixels.
  const QSize pixels(static_cast<int>(std::ceil(rect.width() * ratio)),
                     static_cast<int>(std::ceil(rect.height() * ratio)));
  // The frame has its own origin at the rectangle's corner, so the press point is moved to match.
  const QPointF centre = ripple_pos_ - rect.topLeft();
  const FrameKey key{pixels, clip_radius, ratio, centre.x(), centre.y(), radius, alpha, color.rgba()};
  // A repaint with the ripple unchanged, caused by something else in the widget, reuses the last
  // frame.
  if (!(key == frame_key_) || frame_.isNull()) {
    frame_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    frame_.setDevicePixelRatio(ratio);
    frame_.fill(Qt::transparent);
    QPainter p(&frame_);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(centre, radius, radius);
    // Multiplies the disc by the mask's alpha: nothing is left outside the corners, and the smooth
    // mask edge gives the smooth rim that a clip path would cut jagged.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(QPointF(0, 0), rounded_mask(pixels, clip_radius, ratio));
    p.end();
    frame_key_ = key;
  }
  painter.drawImage(rect.topLeft(), frame_);
}

}  // namespace velkano::ui
