/*
 * Paints a status card whose glyph, title and detail cross-fade when set_state brings new content.
 * Two animations drive it: fade_ moves t_ from 0 to 1, and pulse_ moves phase_ round a loop for
 * the glyph. paintEvent combines a cached surface, glyphs drawn live and cached text layers,
 * weighting the old content by 1 - t_ and the new by t_. A change of theme or size drops the
 * layers, and the next paint that needs one rebuilds it. sync_pulse starts the pulse only for an
 * active mode on a visible card.
 */
#include "app/features/printing/status_card.h"

#include "app/config/config.h"
#include "app/ui/typography.h"

#include <QFontMetrics>
#include <QHideEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

namespace velkano::printing {

namespace {

constexpr QPointF kGlyphCentre(42, 38);
constexpr QPointF kTextOrigin(78, 13);
constexpr int kTextHeight = 46;
// Spans x 17 to 66 around the glyph centre. The halo's radius peaks at 21.5, so a resting glyph
// fits inside, and the right edge stays below the 72 from which paintEvent draws text.
const QRect kGlyphSquare(17, 13, 50, 50);

// Rises from 0 at phase 0 to 1 at 0.5 and returns to 0 at 1, so the loop closes without a jump.
qreal pulse_value(qreal phase) { return 0.5 - 0.5 * std::cos(2 * std::numbers::pi * phase); }

// Three decimals make ratios that differ only by rounding compare equal: 1.25 and 1.2500001 both
// give 1.250.
QString ratio_key(qreal ratio) { return QString::number(ratio, 'f', 3); }

}  // namespace

AnimatedAutoPrintStatus::AnimatedAutoPrintStatus(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kHeight);
  // The corners outside the rounded rectangle stay transparent, so Qt must still paint the
  // background beneath the card.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  mode_ = QStringLiteral("off");
  fade_ = new QVariantAnimation(this);
  fade_->setStartValue(0.0);
  fade_->setEndValue(1.0);
  fade_->setDuration(kFadeMs);
  fade_->setEasingCurve(QEasingCurve::OutCubic);
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    t_ = value.toReal();
    update();
  });
  // Qt emits finished only when the animation reaches its end, not on stop(), so a fade cut short
  // by set_state does not force t_ to 1 here.
  connect(fade_, &QVariantAnimation::finished, this, [this] {
    t_ = 1.0;
    update();
  });
  pulse_ = new QVariantAnimation(this);
  pulse_->setStartValue(0.0);
  pulse_->setEndValue(1.0);
  pulse_->setDuration(kPulseMs);
  pulse_->setLoopCount(-1);
  connect(pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    phase_ = value.toReal();
    update(kGlyphSquare);
  });
  // The colour members start out as invalid colours and must be filled before the first paint.
  update_colors();
}

QColor AnimatedAutoPrintStatus::mode_color(const QString& mode) {
  if (mode == QLatin1String("connecting") || mode == QLatin1String("printing")) return QColor(0x0A, 0x84, 0xFF);
  if (mode == QLatin1String("ready") || mode == QLatin1String("success")) return QColor(0x30, 0xD1, 0x58);
  if (mode == QLatin1String("waiting")) return QColor(0xFF, 0x9F, 0x0A);
  if (mode == QLatin1String("error")) return QColor(0xFF, 0x45, 0x3A);
  return QColor(0x8E, 0x8E, 0x93);
}

bool AnimatedAutoPrintStatus::is_active_mode(const QString& mode) {
  for (const char* active : {"ready", "success", "waiting", "printing", "connecting"}) {
    if (mode == QLatin1String(active)) return true;
  }
  return false;
}

bool AnimatedAutoPrintStatus::pulsing() const { return pulse_->state() == QAbstractAnimation::Running; }
bool AnimatedAutoPrintStatus::fading() const { return fade_->state() == QAbstractAnimation::Running; }

void AnimatedAutoPrintStatus::set_state(const QString& mode_in, const QString& title, const QString& detail) {
  const QString mode = mode_in.isEmpty() ? QStringLiteral("off") : mode_in;
  // Repeating the current state must not restart the fade. The empty mode has already become
  // "off", so it compares equal to it.
  if (mode == mode_ && title == title_ && detail == detail_) return;
  // The old content is saved before it is overwritten. If a fade is still running, its incoming
  // content becomes the outgoing one and what it was replacing is dropped.
  prev_mode_ = mode_;
  prev_title_ = title_;
  prev_detail_ = detail_;
  mode_ = mode;
  title_ = title;
  detail_ = detail;
  // Without a restart, a change from one active mode to another, such as ready to printing, keeps
  // the pulse running at its current phase.
  sync_pulse(false);
  fade_->stop();
  // A hidden card, or one that had no text yet, takes the new state at once. Clearing the previous
  // mode also turns off the cross-fade in paintEvent.
  if (isVisible() && (!prev_title_.isEmpty() || !prev_detail_.isEmpty())) {
    t_ = 0.0;
    fade_->start();
  } else {
    t_ = 1.0;
    prev_mode_.clear();
    prev_title_.clear();
    prev_detail_.clear();
  }
  update();
}

void AnimatedAutoPrintStatus::sync_pulse(bool restart) {
  const bool should_run = isVisible() && is_active_mode(mode_);
  if (!should_run) {
    pulse_->stop();
    // Phase 0 gives a pulse value of 0, which leaves the halo at its smallest.
    phase_ = 0.0;
    return;
  }
  if (restart || pulse_->state() != QAbstractAnimation::Running) {
    // start() does nothing on a running animation, so a restart has to stop it first.
    pulse_->stop();
    phase_ = 0.0;
    pulse_->start();
  }
}

void AnimatedAutoPrintStatus::update_colors() {
  dark_ = config::theme_is_dark();
  fill_ = dark_ ? QColor(0x1D, 0x1D, 0x21) : QColor(0xF7, 0xF7, 0xFA);
  border_ = dark_ ? QColor(0x34, 0x34, 0x3A) : QColor(0xE1, 0xE1, 0xE7);
  title_color_ = dark_ ? QColor(0xF4, 0xF4, 0xF5) : QColor(0x1C, 0x1C, 0x1E);
  detail_color_ = dark_ ? QColor(0xA1, 0xA1, 0xAA) : QColor(0x6E, 0x6E, 0x73);
  disc_alpha_ = dark_ ? 48 : 34;
  drop_layers();
  update();
}

void AnimatedAutoPrintStatus::drop_layers() {
  surface_ = {};
  text_layers_.clear();
}

qreal AnimatedAutoPrintStatus::device_ratio() const { return std::max<qreal>(1.0, devicePixelRatioF()); }

const QPixmap& AnimatedAutoPrintStatus::surface_layer() {
  const qreal ratio = device_ratio();
  // The layer is reused only while size, pixel ratio and theme all match those it was drawn with.
  if (!surface_.isNull() && surface_size_ == size() && ratio_key(surface_ratio_) == ratio_key(ratio) &&
      surface_dark_ == dark_) {
    return surface_;
  }
  // Layers are sized in device pixels: a card 400 wide and 76 high at ratio 1.25 needs 500 by 95.
  // The minimum of 1 avoids a null pixmap, which could not be painted on.
  const QSize pixels(std::max(1, static_cast<int>(std::lround(width() * ratio))),
                     std::max(1, static_cast<int>(std::lround(height() * ratio))));
  QPixmap layer(pixels);
  layer.setDevicePixelRatio(ratio);
  layer.fill(Qt::transparent);
  QPainter painter(&layer);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(border_, 1));
  painter.setBrush(fill_);
  // The 1-wide pen reaches 0.5 beyond the rectangle, so the inset of 0.75 keeps the border inside
  // the layer.
  painter.drawRoundedRect(QRectF(0.75, 0.75, width() - 1.5, height() - 1.5), 18, 18);
  painter.end();
  surface_ = layer;
  surface_size_ = size();
  surface_ratio_ = ratio;
  surface_dark_ = dark_;
  return surface_;
}

// Answers a pointer into the cache, good until that entry is evicted or the layers are dropped, so
// callers use it at once. A fade needs two layers, and the limit of four keeps both cached across
// its frames.
const QPixmap* AnimatedAutoPrintStatus::text_layer(const QString& title, const QString& detail) {
  if (title.isEmpty() && detail.isEmpty()) return nullptr;
  const qreal ratio = device_ratio();
  const int w = text_width();
  for (auto it = text_layers_.begin(); it != text_layers_.end(); ++it) {
    if (it->title == title && it->detail == detail && it->width == w && ratio_key(it->ratio) == ratio_key(ratio) &&
        it->dark == dark_) {
      // Moves the entry to the front without copying it, which keeps the eviction at the back on
      // the least recently used.
      text_layers_.splice(text_layers_.begin(), text_layers_, it);
      return &text_layers_.front().pixmap;
    }
  }
  QPixmap layer(QSize(std::max(1, static_cast<int>(std::lround(w * ratio))),
                      std::max(1, static_cast<int>(std::lround(kTextHeight * ratio)))));
  layer.setDevicePixelRatio(ratio);
  layer.fill(Qt::transparent);
  QPainter painter(&layer);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QFont title_font = ui::material_font(QStringLiteral("title_small"));
  const QFont detail_font = ui::material_font(QStringLiteral("body_small"));
  painter.setFont(title_font);
  painter.setPen(title_color_);
  painter.drawText(QRect(0, 0, w, 22), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(title_font).elidedText(title, Qt::ElideRight, w));
  painter.setFont(detail_font);
  painter.setPen(detail_color_);
  painter.drawText(QRect(0, 26, w, 19), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(detail_font).elidedText(detail, Qt::ElideRight, w));
  painter.end();
  text_layers_.push_front({title, detail, w, ratio, dark_, layer});
  while (static_cast<int>(text_layers_.size()) > kMaxTextLayers) text_layers_.pop_back();
  return &text_layers_.front().pixmap;
}

void AnimatedAutoPrintStatus::draw_glyph(QPainter& painter, const QString& mode, QPointF c, qreal opacity) const {
  const QColor colour = mode_color(mode);
  const qreal p = pulse_value(phase_);
  painter.save();
  painter.setOpacity(opacity);
  painter.setPen(Qt::NoPen);
  QColor halo = colour;
  // The halo breathes with the pulse: alpha goes from 25 to 45 and radius from 19 to 21.5.
  halo.setAlpha(static_cast<int>(std::nearbyint(25 + 20 * p)));
  painter.setBrush(halo);
  painter.drawEllipse(c, 19 + 2.5 * p, 19 + 2.5 * p);
  QColor disc = colour;
  disc.setAlpha(disc_alpha_);
  painter.setBrush(disc);
  painter.drawEllipse(c, 16, 16);

  QPen pen(colour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  if (mode == QLatin1String("connecting")) {
    const QRectF arc(c.x() - 11, c.y() - 11, 22, 22);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise. The start falls from 90
    // degrees as the phase grows, so the arc turns clockwise; its length of -3760 is 235 degrees,
    // also clockwise.
    painter.drawArc(arc, static_cast<int>(std::nearbyint((90 - 360 * phase_) * 16)), -3760);
  } else if (mode == QLatin1String("ready") || mode == QLatin1String("success")) {
    const QPointF points[] = {c + QPointF(-6, 0), c + QPointF(-1.5, 4.5), c + QPointF(7, -5.5)};
    painter.drawPolyline(points, 3);
  } else if (mode == QLatin1String("waiting")) {
    painter.drawEllipse(c, 9, 9);
    painter.drawLine(c, c + QPointF(0, -5));
    painter.drawLine(c, c + QPointF(4, 2));
  } else if (mode == QLatin1String("printing")) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (int i = 0; i < 3; ++i) {
      // Each dot runs a third of a loop ahead of the one before. At phase 0.5 the pulse values are
      // 1, 0.25 and 0.25, so the radii are 3.4, 2.35 and 2.35.
      const qreal own = std::fmod(phase_ + i / 3.0, 1.0);
      const qreal r = 2 + 1.4 * pulse_value(own);
      painter.drawEllipse(c + QPointF(-7 + 7 * i, 0), r, r);
    }
  } else if (mode == QLatin1String("error")) {
    painter.drawLine(c + QPointF(0, -6), c + QPointF(0, 2));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(c + QPointF(0, 7), 1.5, 1.5);
  } else {
    painter.drawLine(c + QPointF(-5, 0), c + QPointF(5, 0));
  }
  painter.restore();
}

void AnimatedAutoPrintStatus::paintEvent(QPaintEvent* event) {
  ++repaints_;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(0, 0, surface_layer());
  // The previous content is kept after a fade ends, so it is t_ reaching 1 that stops it from
  // being drawn.
  const bool crossfading = t_ < 0.999 && !prev_mode_.isEmpty();
  // A pulse repaints the glyph square only; the text on screen stays as it is.
  const bool draw_text = crossfading || event->rect().right() >= 72;
  if (crossfading) {
    // The old glyph moves up while the new one rises into place from below: at t_ 0.5 they sit 3
    // above and 3 below the centre, each at half opacity.
    draw_glyph(painter, prev_mode_, QPointF(kGlyphCentre.x(), kGlyphCentre.y() - 6 * t_), 1 - t_);
    if (draw_text && 1 - t_ > 0.01) {
      if (const QPixmap* layer = text_layer(prev_title_, prev_detail_)) {
        painter.setOpacity(1 - t_);
        painter.drawPixmap(kTextOrigin + QPointF(0, -7 * t_), *layer);
        painter.setOpacity(1);
      }
    }
  }
  draw_glyph(painter, mode_, QPointF(kGlyphCentre.x(), kGlyphCentre.y() + 6 * (1 - t_)), t_);
  if (draw_text && t_ > 0.01) {
    if (const QPixmap* layer = text_layer(title_, detail_)) {
      painter.setOpacity(t_);
      painter.drawPixmap(kTextOrigin + QPointF(0, 7 * (1 - t_)), *layer);
    }
  }
}

void AnimatedAutoPrintStatus::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  sync_pulse(true);
}

void AnimatedAutoPrintStatus::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // phase_ keeps its last value here; the next showEvent resets it through sync_pulse, whether or
  // not the mode is active.
  pulse_->stop();
}

void AnimatedAutoPrintStatus::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Layers of the old size would no longer match and would only take up room in the cache.
  drop_layers();
}

}  // namespace velkano::printing
