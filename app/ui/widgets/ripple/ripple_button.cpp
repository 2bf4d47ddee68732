/*
 * Adds the press ripple to a push button and builds the menu row on top of it. Mouse handlers feed
 * the ripple engine and then hand the event to QPushButton, which keeps the click logic; painting
 * runs the other way round, the styled button first and the ripple last. The menu row gives
 * QPushButton no text and draws icon, label and shortcut itself.
 */
#include "app/ui/widgets/ripple/ripple_button.h"

#include "app/ui/styles.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace velkano::ui {

RippleButton::RippleButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  ripple_.init_ripple(this);
  setFocusPolicy(Qt::NoFocus);
  setAutoDefault(false);
  setDefault(false);
  setProperty("class", QStringLiteral("RippleButton"));
}

RippleButton::~RippleButton() = default;

void RippleButton::mousePressEvent(QMouseEvent* event) {
  // Only a press that arms the flag lets the release start a fade, so a release without such a
  // press leaves the engine alone.
  if (event->button() == Qt::LeftButton && isEnabled()) {
    ripple_press_armed_ = true;
    ripple_.start_press_ripple(event->position(), QRectF(rect()));
  }
  QPushButton::mousePressEvent(event);
}

void RippleButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const bool armed = ripple_press_armed_;
    ripple_press_armed_ = false;
    // The base release below emits clicked(), whose slots may do anything to the button, so the
    // ripple is dealt with first and no member is used afterwards.
    if (armed) ripple_.start_release_ripple();
  }
  QPushButton::mouseReleaseEvent(event);
}

void RippleButton::paintEvent(QPaintEvent* event) {
  // The base opens and closes its own painter, so ours can only be made after it returns.
  QPushButton::paintEvent(event);
  QPainter painter(this);
  ripple_.draw_ripple(painter, QRectF(rect()), ripple_clip_radius());
}

// ---- ContextMenuButton ----------------------------------------------------------------------------

ContextMenuButton::ContextMenuButton(const QString& text, const QString& icon_key, const QString& shortcut,
                                     QWidget* parent)
    : RippleButton(QString(), parent), label_(text), icon_key_(icon_key), shortcut_text_(shortcut) {
  // Replaces the "RippleButton" class set by the base constructor. It has to happen before the
  // style is first applied, because a later property change does not make the style sheet match
  // again.
  setProperty("class", QStringLiteral("MenuButton"));
  setFixedHeight(40);
  setMinimumWidth(226);
  update_style();
}

void ContextMenuButton::update_style() {
  const Palette::Menu& colors = theme_palette(current_theme()).menu;
  text_color_ = colors.row_text;
  dim_color_ = colors.row_dim;
  update();
}

// Calls QPushButton's painting and not RippleButton's, which would put a ripple under the label as
// well as the one drawn last here.
void ContextMenuButton::paintEvent(QPaintEvent* event) {
  QPushButton::paintEvent(event);  // the style sheet's background; the button has no text
  QColor text_color = text_color_;
  QColor dim_color = dim_color_;
  const bool enabled = isEnabled();
  if (!enabled) {
    text_color.setAlpha(90);
    dim_color.setAlpha(75);
  }
  const int w = width();
  const int h = height();

  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  // The icon is drawn around the origin, so the origin moves to (20, 20) in a 40 px row; the label
  // and shortcut below need the widget's own coordinates back.
  painter.save();
  painter.translate(20, h / 2.0);
  draw_menu_icon(painter, icon_key_, enabled ? dim_color : text_color);
  painter.restore();

  // Keeps the label clear of the shortcut. At width 226 the label box runs from 40 to 208 without
  // a shortcut and from 40 to 121 with one, whose own box spans 140 to 212.
  const int right_reserve = shortcut_text_.isEmpty() ? 18 : 105;
  QFont label_font(QStringLiteral("Roboto"));
  label_font.setPointSizeF(10);
  painter.setFont(label_font);
  painter.setPen(text_color);
  painter.drawText(QRect(40, 0, w - right_reserve - 40, h), Qt::AlignLeft | Qt::AlignVCenter, label_);

  if (!shortcut_text_.isEmpty()) {
    QFont shortcut_font(QStringLiteral("Roboto"));
    shortcut_font.setPointSizeF(9);
    painter.setFont(shortcut_font);
    painter.setPen(dim_color);
    painter.drawText(QRect(w - 86, 0, 72, h), Qt::AlignRight | Qt::AlignVCenter, shortcut_text_);
  }
  ripple().draw_ripple(painter, QRectF(rect()), ripple_clip_radius());
}

// Changes the pen and brush between save and restore, so the caller's painter comes back as it
// was. With no brush, overlapping shapes show as outlines through each other.
void draw_menu_icon(QPainter& p, const QString& key, const QColor& color) {
  if (key.isEmpty()) return;
  p.save();
  p.setPen(QPen(color, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  if (key == QLatin1String("copy")) {
    p.drawRoundedRect(QRectF(-5, -7, 10, 11), 1.2, 1.2);
    p.drawRoundedRect(QRectF(-2, -4, 10, 11), 1.2, 1.2);
  } else if (key == QLatin1String("paste")) {
    p.drawRoundedRect(QRectF(-6, -6, 12, 13), 1.4, 1.4);
    p.drawRoundedRect(QRectF(-3, -8, 6, 4), 1.0, 1.0);
  } else if (key == QLatin1String("cut")) {
    p.drawEllipse(QRectF(-8, -7, 5, 5));
    p.drawEllipse(QRectF(-8, 2, 5, 5));
    p.drawLine(QPointF(-3, -3), QPointF(8, 6));
    p.drawLine(QPointF(-3, 3), QPointF(8, -6));
  } else if (key == QLatin1String("undo")) {
    // The curve ends at (-6, -3), where the two lines that follow form the arrowhead.
    QPainterPath curve(QPointF(7, 5));
    curve.cubicTo(QPointF(7, -3), QPointF(1, -6), QPointF(-6, -3));
    p.drawPath(curve);
    p.drawLine(QPointF(-6, -3), QPointF(-2, -7));
    p.drawLine(QPointF(-6, -3), QPointF(-1, 0));
  } else if (key == QLatin1String("select_all")) {
    // One corner bracket per sign pair: sx = -1, sy = 1 gives (-7, 3), (-7, 7), (-3, 7), the
    // bottom left one, as y grows downwards.
    for (const int sx : {-1, 1}) {
      for (const int sy : {-1, 1}) {
        const QPointF pts[3] = {{7.0 * sx, 3.0 * sy}, {7.0 * sx, 7.0 * sy}, {3.0 * sx, 7.0 * sy}};
        p.drawPolyline(pts, 3);
      }
    }
  } else if (key == QLatin1String("clear")) {
    p.drawRoundedRect(QRectF(-6, -5, 12, 12), 1.5, 1.5);
    p.drawLine(QPointF(-3, -2), QPointF(3, 4));
    p.drawLine(QPointF(3, -2), QPointF(-3, 4));
    p.drawLine(QPointF(-3, -8), QPointF(3, -8));
    p.drawLine(QPointF(0, -8), QPointF(0, -5));
  }
  p.restore();
}

}  // namespace velkano::ui
