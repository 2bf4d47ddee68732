/*
 * Draws a check box whose look follows a single progress number between 0 and 1. A toggle starts
 * an animation that moves this number, each animation step requests a repaint, and the paint
 * handler derives the outline, fill, tick and label colour from it. Mouse events reach the ripple
 * first and then the base button, which does the toggling. The silent setter blocks toggled(), so
 * it has to move the number itself.
 */
#include "app/ui/widgets/ripple/selection_check_box.h"

#include "app/ui/styles.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace velkano::ui {

namespace {

struct CheckColors {
  QColor accent, neutral, label, label_checked, tick;
};

CheckColors check_colors() {
  const Palette::CheckBox& c = theme_palette(current_theme()).check_box;
  return {c.accent, c.neutral, c.label, c.label_checked, c.tick};
}

// Ties go to the even neighbour in the default rounding mode: 12.5 gives 12, while 127.5 gives
// 128.
int round_channel(qreal value) { return static_cast<int>(std::nearbyint(value)); }

}  // namespace

// Red 10 mixed towards red 20 by 0.25 is 12.5, which rounds to 12. An amount of 1.4 counts as 1
// and returns the second colour.
QColor mix_colors(const QColor& first, const QColor& second, qreal amount) {
  const qreal t = std::clamp(amount, 0.0, 1.0);
  const auto mix = [t](int a, int b) { return std::clamp(round_channel(a + (b - a) * t), 0, 255); };
  return QColor(mix(first.red(), second.red()), mix(first.green(), second.green()), mix(first.blue(), second.blue()),
                mix(first.alpha(), second.alpha()));
}

MaterialSelectionCheckBox::MaterialSelectionCheckBox(const QString& text, QWidget* parent) : QAbstractButton(parent) {
  ripple_.init_ripple(this);
  setText(text);
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setMinimumHeight(40);
  setMaximumHeight(40);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  selection_progress_ = isChecked() ? 1.0 : 0.0;

  selection_animation_ = new QVariantAnimation(this);
  selection_animation_->setDuration(280);
  selection_animation_->setEasingCurve(QEasingCurve::OutCubic);
  connect(selection_animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    selection_progress_ = std::clamp(v.toReal(), 0.0, 1.0);
    update();
  });
  // Connected before any user can connect, so the painted state starts moving first.
  connect(this, &QAbstractButton::toggled, this, [this](bool on) { animate_selection_to(on ? 1.0 : 0.0); });
}

// A toggle in mid-flight turns round from the painted value: at 0.6 the box runs back from 0.6,
// with no jump to 1, and takes the full duration again. The stop is needed because start() does
// nothing on a running animation.
void MaterialSelectionCheckBox::animate_selection_to(qreal target) {
  selection_animation_->stop();
  selection_animation_->setStartValue(selection_progress_);
  selection_animation_->setEndValue(target);
  selection_animation_->start();
}

// Blocking signals also cuts off this class's own toggled() handler, so the painted progress is
// set here by hand. The earlier blocking state is put back, which keeps a caller's own block
// intact.
void MaterialSelectionCheckBox::set_checked_state(bool checked, bool animate) {
  const bool was_blocked = blockSignals(true);
  setChecked(checked);
  blockSignals(was_blocked);
  // A run left over from an earlier toggle would overwrite the new progress on its next step.
  selection_animation_->stop();
  const qreal target = checked ? 1.0 : 0.0;
  if (animate) {
    animate_selection_to(target);
  } else {
    selection_progress_ = target;
    update();
  }
}

// A repaint is enough, since the paint handler reads the theme's colours afresh.
void MaterialSelectionCheckBox::update_colors() { update(); }

// Shared by the size hint and the painting, so the measured width belongs to the font that is
// drawn.
QFont MaterialSelectionCheckBox::label_font() const {
  QFont f = font();
  f.setFamily(QStringLiteral("Roboto"));
  f.setPointSizeF(10.0);
  f.setWeight(QFont::DemiBold);
  return f;
}

// The label starts at 39 and its rectangle ends 8 before the right edge. A 100 px text gives a
// width of 156 and a 109 px rectangle, leaving 9 px spare.
QSize MaterialSelectionCheckBox::sizeHint() const {
  return QSize(QFontMetrics(label_font()).horizontalAdvance(text()) + 56, 40);
}

QSize MaterialSelectionCheckBox::minimumSizeHint() const { return sizeHint(); }

QRectF MaterialSelectionCheckBox::box_rect() const { return QRectF(10, (height() - 20) / 2.0, 20, 20); }

// At the fixed height of 40 the box spans 10 to 30 both ways, so this square runs from 4 to 36
// around the centre (20, 20).
QRectF MaterialSelectionCheckBox::state_rect() const {
  const QPointF c = box_rect().center();
  return QRectF(c.x() - 16, c.y() - 16, 32, 32);
}

bool MaterialSelectionCheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void MaterialSelectionCheckBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QRectF square = state_rect();
    // A press on the label lies outside the state square, so its disc opens at the centre of the
    // box.
    const QPointF at = square.contains(event->position()) ? event->position() : square.center();
    ripple_.start_press_ripple(at, square);
  }
  QAbstractButton::mousePressEvent(event);
}

void MaterialSelectionCheckBox::mouseReleaseEvent(QMouseEvent* event) {
  // Comes before the base call, which may toggle the box and run outside handlers.
  if (event->button() == Qt::LeftButton) ripple_.start_release_ripple();
  QAbstractButton::mouseReleaseEvent(event);
}

void MaterialSelectionCheckBox::paintEvent(QPaintEvent*) {
  const CheckColors colors = check_colors();
  const qreal s = std::clamp(selection_progress_, 0.0, 1.0);
  const QRectF box = box_rect();

  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  // Radius 16 is half the 32 px square, so the clip is a circle. Drawn first, the disc stays
  // beneath the box and tick.
  ripple_.draw_ripple(p, state_rect(), 16);

  p.setPen(QPen(mix_colors(colors.neutral, colors.accent, s), 1.65));
  p.setBrush(Qt::NoBrush);
  // The inset is about half the pen width, which keeps the outline within the 20 px square.
  p.drawRoundedRect(box.adjusted(0.8, 0.8, -0.8, -0.8), 3.4, 3.4);

  if (s > 0.001) {
    // The fill grows from 78% to full size as it gains opacity: at 0.5 the side is 17.8 px and the
    // alpha 128.
    const qreal k = 0.78 + 0.22 * s;
    const qreal side = 20 * k;
    QColor fill = colors.accent;
    fill.setAlpha(round_channel(255 * s));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side), 3.7 * k, 3.7 * k);
  }

  if (s > 0.02) {
    QColor tick = colors.tick;
    tick.setAlpha(round_channel(255 * std::min(1.0, 1.25 * s)));
    p.setPen(QPen(tick, 2.25, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF a = box.topLeft() + QPointF(4.6, 10.3);
    const QPointF b = box.topLeft() + QPointF(8.2, 13.8);
    const QPointF c = box.topLeft() + QPointF(15.6, 6.2);
    // The short stroke takes the first 42% of the progress and the long one the rest. At 0.71 the
    // short stroke is complete and the long one half drawn.
    const qreal first = std::min(1.0, s / 0.42);
    p.drawLine(a, a + (b - a) * first);
    if (s > 0.42) {
      const qreal second = std::min(1.0, (s - 0.42) / 0.58);
      p.drawLine(b, b + (c - b) * second);
    }
  }

  QColor label = mix_colors(colors.label, colors.label_checked, s);
  if (!isEnabled()) label.setAlpha(95);
  p.setPen(label);
  p.setFont(label_font());
  p.drawText(QRectF(39, 0, width() - 47, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

}  // namespace velkano::ui
