/*
 * Paints and runs a floating button whose widget is larger than the part that reacts to clicks.
 * Enter and leave steer one hover progress, with which the paint step mixes the rest and hover
 * colours; press and release drive the ripple and the click signal, joined by the pressed flag.
 * update_style() copies the colours from the palette, so a theme change shows only after that
 * call.
 */
#include "app/ui/widgets/views/account_fab.h"

#include "app/ui/motion.h"
#include "app/ui/styles.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace velkano::ui {

namespace {

constexpr qreal kCornerRadius = 22;
constexpr qreal kShadowDrop = 4;
constexpr qreal kIconBox = 30;

}  // namespace

MaterialAccountFab::MaterialAccountFab(QWidget* parent) : QWidget(parent) {
  ripple_.init_ripple(this);
  setFixedSize(kSize, kSize);
  setCursor(Qt::PointingHandCursor);
  setMouseTracking(true);
  setAttribute(Qt::WA_TranslucentBackground, true);
  setFocusPolicy(Qt::NoFocus);

  hover_animation_ = progress_animation(this, &hover_progress_);
  update_style();
}

void MaterialAccountFab::update_style() {
  const Palette::AccountButton& colors = theme_palette(current_theme()).account;
  shadow_ = colors.shadow;
  rest_ = colors.rest;
  hover_ = colors.hover;
  glyph_ = colors.glyph;
  update();
}

void MaterialAccountFab::animate_hover_to(qreal target) {
  // Starts from the progress reached: a pointer that leaves at 0.4 fades back from 0.4 instead of
  // jumping to 1.
  run_animation(hover_animation_, hover_progress_, target, kHover, QEasingCurve::OutCubic);
}

void MaterialAccountFab::enterEvent(QEnterEvent* event) {
  animate_hover_to(1.0);
  QWidget::enterEvent(event);
}

void MaterialAccountFab::leaveEvent(QEvent* event) {
  animate_hover_to(0.0);
  QWidget::leaveEvent(event);
}

void MaterialAccountFab::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && button_rect().contains(event->position())) {
    pressed_inside_ = true;
    ripple_.start_press_ripple(event->position(), button_rect());
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void MaterialAccountFab::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && pressed_inside_) {
    // A release outside the square still ends the press and the ripple but is no click. The flag
    // is cleared before the signal, so a listener already reads pressed_inside() as false.
    const bool is_click = button_rect().contains(event->position());
    pressed_inside_ = false;
    ripple_.start_release_ripple();
    event->accept();
    if (is_click) emit clicked();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void MaterialAccountFab::paintEvent(QPaintEvent*) {
  const QRectF square = button_rect();

  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);

  painter.setBrush(shadow_);
  // Drawn first and 4 px lower, the shadow ends at y 4 + 64 + 4 = 72, inside the 80 px widget.
  painter.drawRoundedRect(square.translated(0, kShadowDrop), kCornerRadius, kCornerRadius);

  painter.setBrush(_blend(rest_, hover_, hover_progress_));
  painter.drawRoundedRect(square, kCornerRadius, kCornerRadius);

  draw_nav_icon(painter, square.center().x(), square.center().y(), kIconBox, QStringLiteral("account"), true, glyph_);

  ripple_.draw_ripple(painter, square, kCornerRadius);
}

}  // namespace velkano::ui
