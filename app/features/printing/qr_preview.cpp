/*
 * Encodes a fixed text as a QR code and paints it on a card that bobs in a loop. Showing the
 * widget starts the animation, which stores each value as the phase and asks for a repaint. The
 * paint handler gets positions for that phase from frame_at, after calling make_layers when the
 * ratio changed or a layer is absent. The mark sizes in frame_at and make_layers rest on the same
 * peak scale, so the two must change together.
 */
#include "app/features/printing/qr_preview.h"

#include "app/features/printing/lanczos.h"
#include "app/runtime/rgb_image.h"

#include <QHideEvent>
#include <QPainter>
#include <QShowEvent>
#include <QVariantAnimation>

#include <qrencode.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

namespace velkano::printing {

namespace {

constexpr char kPreviewText[] = "CELL-PRINT-PREVIEW-ONLY";
constexpr int kQuietModules = 2;
constexpr int kCardSide = 224;
constexpr QSize kShadowSize(144, 16);

// Rounds a logical coordinate to a whole physical pixel: 18.3 at ratio 1.5 is 27.45 pixels,
// rounded to 27, which gives 18.0. Ratios up to 1.25 keep the fraction.
qreal snap(qreal value, qreal ratio) { return ratio > 1.25 ? std::nearbyint(value * ratio) / ratio : value; }

}  // namespace

QImage AnimatedCellQrPreview::make_mark() {
  std::unique_ptr<QRcode, void (*)(QRcode*)> code(QRcode_encodeString8bit(kPreviewText, 0, QR_ECLEVEL_M), &QRcode_free);
  if (!code) return {};
  const int modules = code->width;
  const int side = modules + 2 * kQuietModules;
  // One sample a module, black on white; the mark's three channels are equal, so one grey
  // channel is resampled.
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 255);
  for (int y = 0; y < modules; ++y) {
    for (int x = 0; x < modules; ++x) {
      // Only the lowest bit tells dark from light; the others describe the module's role. Module
      // (0, 0) lands at index 2 * 29 + 2 = 60, just past the quiet border.
      if (code->data[y * modules + x] & 1) {
        grey[static_cast<std::size_t>(y + kQuietModules) * static_cast<std::size_t>(side) +
             static_cast<std::size_t>(x + kQuietModules)] = 0;
      }
    }
  }
  // 29 modules onto 174 px with the Lanczos filter, as the label rasters are scaled.
  const std::vector<std::uint8_t> scaled = lanczos_resize(grey, side, side, kMarkSide, kMarkSide);
  QImage image(kMarkSide, kMarkSide, QImage::Format_RGB888);
  for (int y = 0; y < kMarkSide; ++y) {
    // Rows are addressed one by one because QImage pads each to a multiple of four bytes: 174
    // pixels need 522 bytes but occupy 524.
    uchar* line = image.scanLine(y);
    for (int x = 0; x < kMarkSide; ++x) {
      const std::uint8_t value =
          scaled[static_cast<std::size_t>(y) * static_cast<std::size_t>(kMarkSide) + static_cast<std::size_t>(x)];
      line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = value;
    }
  }
  return runtime::rgb_image_to_qimage(image);
}

AnimatedCellQrPreview::AnimatedCellQrPreview(QWidget* parent) : QWidget(parent) {
  setFixedSize(kSide, kSide);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  mark_ = QPixmap::fromImage(make_mark());
  animation_ = new QVariantAnimation(this);
  animation_->setStartValue(0.0);
  animation_->setEndValue(1.0);
  animation_->setDuration(kLoopMs);
  animation_->setEasingCurve(QEasingCurve::InOutSine);
  // The sine in frame_at is zero at both ends of the phase, so the endless loop restarts without a
  // jump.
  animation_->setLoopCount(-1);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    phase_ = v.toReal();
    update(kRepaintRegion);
  });
}

void AnimatedCellQrPreview::set_phase(qreal phase) {
  phase_ = phase;
  update(kRepaintRegion);
}

bool AnimatedCellQrPreview::animating() const { return animation_->state() == QAbstractAnimation::Running; }

std::pair<int, int> AnimatedCellQrPreview::size_cache_range() const {
  if (size_cache_.empty()) return {0, -1};
  return {size_cache_.begin()->first, size_cache_.rbegin()->first};
}

// One sine drives all the motion. At phase 0.25 and ratio 1 the card's top moves down from 18 to
// 25, the shadow rises from 225 to 222.9 and the mark grows to 178 pixels (178.35 rounded). At
// phase 0.75 the card is at 11 and the shadow at 227.1, while the mark keeps its base 174.
AnimatedCellQrPreview::Frame AnimatedCellQrPreview::frame_at(qreal phase, qreal ratio) {
  const qreal p = std::sin(phase * 2 * std::numbers::pi);
  const qreal raw_lift = 7 * p;
  const qreal lift = snap(raw_lift, ratio);
  const qreal scale = p > 0 ? 1 + 0.025 * p : 1.0;
  const int side = std::max(1, static_cast<int>(std::nearbyint(kMarkSide * scale * ratio)));
  return {QPointF(18, 18 + lift), snap(225 - 0.3 * raw_lift, ratio), side};
}

void AnimatedCellQrPreview::make_layers(qreal ratio) {
  layer_ratio_ = ratio;
  const auto physical = [ratio](int logical) { return std::max(1, static_cast<int>(std::nearbyint(logical * ratio))); };

  card_layer_ = QPixmap(physical(kCardSide), physical(kCardSide));
  // Set before painting, so that the painter works in logical units and the card fills its pixmap
  // at any ratio.
  card_layer_.setDevicePixelRatio(ratio);
  card_layer_.fill(Qt::transparent);
  {
    QPainter p(&card_layer_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xFF, 0xFF));
    p.drawRoundedRect(QRectF(0, 0, kCardSide, kCardSide), 34, 34);
  }
  shadow_layer_ = QPixmap(physical(kShadowSize.width()), physical(kShadowSize.height()));
  shadow_layer_.setDevicePixelRatio(ratio);
  shadow_layer_.fill(Qt::transparent);
  {
    QPainter p(&shadow_layer_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(10, 132, 255, 24));
    p.drawEllipse(QRectF(QPointF(0, 0), QSizeF(kShadowSize)));
  }
  size_cache_.clear();
  mark_layer_ = {};
  if (mark_.isNull()) return;
  const int base = physical(kMarkSide);
  mark_layer_ = mark_.scaled(base, base, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  mark_layer_.setDevicePixelRatio(ratio);
  // 178.35 is 174 * 1.025, the peak scale in frame_at. Ratio 1 caches sides 174 to 178, ratio 2
  // sides 348 to 357.
  const int largest = std::max(base, static_cast<int>(std::nearbyint(178.35 * ratio)));
  for (int side = base; side <= largest; ++side) {
    QPixmap scaled = mark_layer_.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    size_cache_.emplace(side, scaled);
  }
}

void AnimatedCellQrPreview::paintEvent(QPaintEvent*) {
  const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
  // A null mark is exempt from the layer test; otherwise a failed encoding would rebuild every
  // layer on each frame.
  if (std::abs(ratio - layer_ratio_) >= 0.001 || card_layer_.isNull() || shadow_layer_.isNull() ||
      (!mark_.isNull() && (mark_layer_.isNull() || size_cache_.empty()))) {
    make_layers(ratio);
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const Frame f = frame_at(phase_, ratio);
  painter.drawPixmap(QPointF(58, f.shadow_y), shadow_layer_);
  painter.drawPixmap(f.card, card_layer_);
  if (!mark_layer_.isNull()) {
    const auto cached = size_cache_.find(f.mark_side);
    const QPixmap& mark = cached != size_cache_.end() ? cached->second : mark_layer_;
    // The pixmap's width is in physical pixels. At ratio 1 and phase 0.25 a 178-pixel mark centred
    // on (130, 137) gets its corner at (41, 48).
    const qreal logical = mark.width() / ratio;
    const QPointF centre = f.card + QPointF(kCardSide / 2.0, kCardSide / 2.0);
    const QPointF top_left(snap(centre.x() - logical / 2, ratio), snap(centre.y() - logical / 2, ratio));
    painter.drawPixmap(top_left, mark);
  }
  // Taken back from the card's snapped position, so the stroke and the card move by the same
  // amount.
  const qreal lift = f.card.y() - 18;
  painter.setPen(QPen(QColor(0x0A, 0x84, 0xFF), 8, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(183, 74 + lift), QPointF(207, 98 + lift));
}

void AnimatedCellQrPreview::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (animation_->state() != QAbstractAnimation::Running) {
    // Reset only when starting, so a show event during a running loop does not make the card jump.
    phase_ = 0;
    animation_->start();
  }
}

void AnimatedCellQrPreview::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  animation_->stop();
}

}  // namespace velkano::printing
