/*
 * Paints a spinner card whose state is a handful of progress values. The frame timer writes the
 * angle and three animations write the fade, the ring's fill and the morph; each change asks for a
 * repaint, and paintEvent() builds the picture from whatever the values are then. start() resets
 * them and must come first, because the frame timer is started only by it or, once it has run, by
 * a later show event.
 */
#include "app/ui/widgets/loading/loading_indicator.h"
#include "app/ui/motion.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace velkano::ui {

namespace {

using std::chrono::milliseconds;
constexpr milliseconds kFrame{16};      // the frame timer
constexpr milliseconds kReveal{120};    // the card's fade in
constexpr milliseconds kComplete{380};  // the ring's morph into the check mark
constexpr milliseconds kProgress{280};  // a progress change

// Stroke lengths, which let paintEvent() cut the check mark at a share of the whole: sqrt(8² + 8²)
// = 11.314 and sqrt(15² + 17²) = 22.672. They have to change together with the points there.
constexpr qreal kFirstSegment = 11.314;   // (29, 40) -> (37, 48)
constexpr qreal kSecondSegment = 22.672;  // (37, 48) -> (52, 31)

QVariantAnimation* real_animation(QObject* owner, int ms, QEasingCurve::Type curve) {
  auto* a = new QVariantAnimation(owner);
  a->setDuration(ms);
  a->setEasingCurve(curve);
  return a;
}

}  // namespace

MaterialLoadingIndicator::MaterialLoadingIndicator(QWidget* parent) : QWidget(parent) {
  setFixedSize(80, 80);
  setAttribute(Qt::WA_TranslucentBackground);
  timer_ = new QTimer(this);
  timer_->setInterval(ms(kFrame));
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_, &QTimer::timeout, this, &MaterialLoadingIndicator::frame_step);

  reveal_animation_ = real_animation(this, ms(kReveal), QEasingCurve::OutCubic);
  connect(reveal_animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    reveal_progress_ = std::clamp(v.toReal(), 0.0, 1.0);
    update();
  });
  complete_animation_ = real_animation(this, ms(kComplete), QEasingCurve::InOutCubic);
  connect(complete_animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    complete_progress_ = std::clamp(v.toReal(), 0.0, 1.0);
    update();
  });
  // The finished check mark stands still and needs no frames. The flag is tested because start()
  // clears it and wants the timer to run.
  connect(complete_animation_, &QAbstractAnimation::finished, this, [this] {
    if (complete_) timer_->stop();
  });
  download_animation_ = real_animation(this, ms(kProgress), QEasingCurve::OutCubic);
  connect(download_animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    download_progress_ = std::clamp(v.toReal(), 0.0, 1.0);
    update();
  });
  update_style();
  hide();
}

void MaterialLoadingIndicator::update_style() {
  theme_ = current_theme();
  const Palette::Loading& colors = theme_palette(theme_).loading;
  card_border_ = colors.card_border;
  card_fill_ = colors.card_fill;
  arc_color_ = colors.arc;
  update();
}

void MaterialLoadingIndicator::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::StyleChange) update_style();
}

bool MaterialLoadingIndicator::frame_timer_active() const { return timer_->isActive(); }

void MaterialLoadingIndicator::start() {
  update_style();
  complete_ = false;
  complete_progress_ = 0;
  download_progress_.reset();
  complete_animation_->stop();
  download_animation_->stop();
  elapsed_.start();
  angle_ = 0;
  // Set before show(), because showEvent() starts frames only for a started indicator.
  started_ = true;
  reveal_animation_->stop();
  // Read before show(): an indicator still visible, say at 0.4 in a fade out, rises from 0.4
  // instead of blinking to nothing.
  const qreal from = isVisible() ? reveal_progress_ : 0.0;
  reveal_progress_ = from;
  show();
  raise();
  // An indicator that was already visible gets no show event, so the timer is started here as
  // well.
  timer_->start();
  run_animation(reveal_animation_, from, 1.0, kReveal, QEasingCurve::OutCubic);
}

void MaterialLoadingIndicator::stop() {
  started_ = false;
  timer_->stop();
  complete_animation_->stop();
  download_animation_->stop();
  hide();
}

void MaterialLoadingIndicator::set_download_progress(double percent, bool animate) {
  const qreal target = std::clamp(percent / 100.0, 0.0, 1.0);
  download_animation_->stop();
  // With no earlier value there is nothing to animate from, so the first one is set directly.
  if (!download_progress_ || !animate) {
    download_progress_ = target;
    update();
    return;
  }
  // Starts at the value now drawn, not at the last target: 80 percent arriving while the ring
  // passes 0.3 on its way to 0.5 runs from 0.3 to 0.8.
  download_animation_->setStartValue(*download_progress_);
  download_animation_->setEndValue(target);
  download_animation_->start();
}

// Fade and ring jump to their end values so that only the morph is left to animate. It begins at
// the current complete_progress_, so a second call halfway does not start over.
void MaterialLoadingIndicator::set_complete(bool animate) {
  complete_ = true;
  reveal_animation_->stop();
  reveal_progress_ = 1.0;
  download_animation_->stop();
  download_progress_ = 1.0;
  complete_animation_->stop();
  if (!animate) {
    complete_progress_ = 1.0;
    timer_->stop();
    update();
    return;
  }
  complete_animation_->setStartValue(complete_progress_);
  complete_animation_->setEndValue(1.0);
  complete_animation_->start();
}

void MaterialLoadingIndicator::fade_out(int duration_ms) {
  run_animation(reveal_animation_, reveal_progress_, 0.0, std::max(1, duration_ms), QEasingCurve::InCubic);
}

// Takes the angle from the clock and not from a count of ticks, so late ticks do not slow the
// turn: 1500 ms * 0.32 = 480, which gives 120 degrees.
void MaterialLoadingIndicator::frame_step() {
  if (!elapsed_.isValid()) elapsed_.start();
  angle_ = static_cast<int>(std::floor(static_cast<double>(elapsed_.elapsed()) * 0.32)) % 360;
  update();
}

void MaterialLoadingIndicator::start_frames_if_running() {
  // A finished check mark needs no frames when it is shown again, but a morph still running does.
  if (!started_ || (complete_ && complete_animation_->state() != QAbstractAnimation::Running)) return;
  if (!elapsed_.isValid()) elapsed_.start();
  timer_->start();
}

void MaterialLoadingIndicator::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  start_frames_if_running();
}

void MaterialLoadingIndicator::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // started_ stays set, so the next show event resumes the frames.
  timer_->stop();
}

const QPixmap& MaterialLoadingIndicator::card_pixmap() {
  const qreal dpr = devicePixelRatioF();
  // The scale is kept in thousandths to compare as an integer, 1.25 as 1250. Colours enter the key
  // only through the theme.
  const auto key = std::make_tuple(width(), height(), static_cast<qint64>(std::llround(dpr * 1000)), theme_);
  if (key == card_cache_key_ && !card_cache_.isNull()) return card_cache_;
  QPixmap pixmap(QSize(std::max(1, static_cast<int>(std::ceil(width() * dpr))),
                       std::max(1, static_cast<int>(std::ceil(height() * dpr)))));
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(card_border_, 1));
  p.setBrush(card_fill_);
  // The half pixel puts the 1 px border on pixel centres at scale 1; an 80 px card spans 5.5 to
  // 74.5.
  p.drawRoundedRect(QRectF(5.5, 5.5, width() - 11, height() - 11), 16, 16);
  p.end();
  card_cache_ = pixmap;
  card_cache_key_ = key;
  return card_cache_;
}

void MaterialLoadingIndicator::paintEvent(QPaintEvent*) {
  if (reveal_progress_ <= 0.0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(reveal_progress_);
  p.drawPixmap(0, 0, card_pixmap());

  // The ring fades by 1 - t while the check mark appears by t, both scaled by the card's fade.
  const qreal t = complete_ ? complete_progress_ : 0.0;
  QPen pen(arc_color_, 3.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const qreal arc_opacity = reveal_progress_ * (1.0 - t);
  if (arc_opacity > 0) {
    p.setOpacity(arc_opacity);
    // A ring at 0 still shows 24 degrees, at 0.5 it shows 192 and at 1 the full 360. Without a
    // progress value the arc is a fixed 118.
    const qreal span = download_progress_ ? 24 + 336 * *download_progress_ : 118;
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the minus sign turns
    // the arc clockwise.
    p.drawArc(QRectF(28, 28, 24, 24), -angle_ * 16, static_cast<int>(std::nearbyint(span * 16)));
  }
  if (t > 0) {
    p.setOpacity(reveal_progress_ * t);
    // The part of the stroke drawn so far. At t = 0.5 it is 16.993: the first segment is whole and
    // the second reaches 5.679 / 22.672, about a quarter.
    const qreal length = (kFirstSegment + kSecondSegment) * t;
    const QPointF a(29, 40), b(37, 48), c(52, 31);
    QPainterPath check(a);
    if (length <= kFirstSegment) {
      check.lineTo(a + (b - a) * (length / kFirstSegment));
    } else {
      check.lineTo(b);
      check.lineTo(b + (c - b) * ((length - kFirstSegment) / kSecondSegment));
    }
    p.drawPath(check);
  }
}

}  // namespace velkano::ui
