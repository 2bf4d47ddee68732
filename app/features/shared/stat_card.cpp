/*
 * Animates a card's drop shadow and border between a resting and a hovered look. Pointer enter and
 * leave events aim one shared animation at 1 or 0, and its values pass through `_tick`, which
 * stores the progress, adjusts the shadow and then rewrites the border's style sheet. Shadow and
 * border each remember the state last applied, so a repeated value costs no restyling.
 */
#include "app/features/shared/stat_card.h"

#include "app/config/config.h"
#include "app/ui/motion.h"
#include "app/ui/styles.h"

#include <QColor>
#include <QGraphicsDropShadowEffect>
#include <QVariantAnimation>

#include <cmath>

namespace velkano::stats {

namespace {

struct Rgb {
  int r, g, b;
};

// The type selector of this class as Qt's style sheets match it: the class name with its
// namespace, every "::" written "--" ("velkano--stats--HoverStatCard"); the bare class name
// would match nothing.
const QString& class_selector() {
  static const QString selector = QString::fromLatin1(HoverStatCard::staticMetaObject.className())
                                      .replace(QStringLiteral("::"), QStringLiteral("--"));
  return selector;
}

}  // namespace

HoverStatCard::HoverStatCard(QWidget* parent) : QFrame(parent) {
  animation_ = new QVariantAnimation(this);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    // A NaN or infinite value must stop here: `_tick` converts its results to int, which is
    // undefined for such values.
    bool ok = false;
    const qreal value = v.toReal(&ok);
    if (ok && std::isfinite(value)) _tick(value);
  });
}

// Changes nothing on screen: an empty optional differs from every state, so the next `_tick`
// applies both parts again.
void HoverStatCard::forget_applied_style() {
  last_shadow_state_.reset();
  last_border_state_.reset();
}

void HoverStatCard::enterEvent(QEnterEvent* event) {
  QFrame::enterEvent(event);
  animate_to(1.0, kEnterMs, true);
}

void HoverStatCard::leaveEvent(QEvent* event) {
  QFrame::leaveEvent(event);
  animate_to(0.0, kLeaveMs, false);
}

void HoverStatCard::animate_to(qreal target, int duration_ms, bool entering) {
  // From the progress reached, so a quick enter and leave reverses smoothly.
  animation_->stop();
  ui::set_animation(animation_, t_, target, duration_ms, entering ? QEasingCurve::OutCubic : QEasingCurve::OutQuart);
  animation_->start();
}

void HoverStatCard::_tick(qreal value) {
  t_ = value;
  const QString theme = config::CURRENT_THEME();
  const bool dark = ui::is_dark_theme(theme);
  // Without a drop shadow effect only the border reacts.
  if (auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect())) {
    const qreal blur = dark ? 20 + 20 * value : 20 + 18 * value;
    const qreal offset = dark ? 3 + 5 * value : 3 + 6 * value;
    // Halfway (0.5) the dark theme gives blur 30, offset 5.5 and alpha 80; the light one 29, 6 and
    // 38.
    const int alpha = static_cast<int>(dark ? 50 + 60 * value : 18 + 40 * value);
    auto state = std::make_tuple(theme, blur, offset, alpha);
    if (state != last_shadow_state_) {
      last_shadow_state_ = state;
      shadow->setBlurRadius(blur);
      shadow->setOffset(0, offset);
      shadow->setColor(QColor(0, 0, 0, std::clamp(alpha, 0, 255)));
    }
  }
  _update_border();
}

void HoverStatCard::_update_border() {
  const QString theme = config::CURRENT_THEME();
  const bool dark = ui::is_dark_theme(theme);
  const Rgb rest = dark ? Rgb{58, 58, 62} : Rgb{229, 229, 234};
  const Rgb hover = dark ? Rgb{80, 80, 86} : Rgb{200, 200, 208};
  // Fractions are cut off: light red at 0.5 is 229 - 14.5 = 214.5, so 214.
  const auto channel = [this](int from, int to) { return static_cast<int>(from + (to - from) * t_); };
  const int r = channel(rest.r, hover.r);
  const int g = channel(rest.g, hover.g);
  const int b = channel(rest.b, hover.b);
  const QString selector = objectName().isEmpty() ? class_selector() : QStringLiteral("QFrame#") + objectName();
  // The selector is part of the state, so a card renamed after styling gets a sheet that matches
  // its new name.
  auto state = std::make_tuple(theme, selector, r, g, b);
  // Neighbouring progress values often give the same whole channels, and setting a style sheet
  // makes Qt restyle the card and its children.
  if (state == last_border_state_) return;
  last_border_state_ = state;
  setStyleSheet(QStringLiteral("%1 { background-color: %2; border: 1px solid rgb(%3, %4, %5); border-radius: 16px; }"
                               " %1 > QLabel { background: transparent; border: none; }")
                    .arg(selector, dark ? QStringLiteral("#1C1C1E") : QStringLiteral("#FFFFFF"))
                    .arg(r)
                    .arg(g)
                    .arg(b));
}

}  // namespace velkano::stats
