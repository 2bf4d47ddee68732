#include "app/ui/widgets/titlebar/titlebar_buttons.h"

#include "app/ui/styles.h"
#include "app/ui/widgets/tooltips/tooltip.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVariantAnimation>

#include <cmath>

namespace velkano::ui {

namespace {

QString theme_key() { return current_theme_is_dark() ? QStringLiteral("dark") : QStringLiteral("light"); }

QString button_sheet(bool dark, bool is_close) {
  const QString rest = dark ? QStringLiteral("#A1A1AA") : QStringLiteral("#8E8E93");
  QString hover_text = dark ? QStringLiteral("#FFFFFF") : QStringLiteral("#000000");
  QString hover_bg = dark ? QStringLiteral("rgba(255, 255, 255, 0.1)") : QStringLiteral("rgba(0, 0, 0, 0.1)");
  if (is_close) {
    hover_text = dark ? QStringLiteral("#FF453A") : QStringLiteral("#FF3B30");
    hover_bg = dark ? QStringLiteral("rgba(255, 69, 58, 0.2)") : QStringLiteral("rgba(255, 59, 48, 0.2)");
  }
  return QStringLiteral(
             "QPushButton { background: transparent; border: none; color: %1; font-weight: bold; font-size: 15px; "
             "padding: 0px; }\n"
             "QPushButton:hover { background: %2; color: %3; }")
      .arg(rest, hover_bg, hover_text);
}

}  // namespace

TitleBarButton::TitleBarButton(const QString& text, bool is_close, QWidget* parent)
    : QPushButton(text, parent), is_close_(is_close) {
  ripple_.init_ripple(this);
  tooltip_ = new ToolTipMixin(this);
  setFixedSize(46, 32);
  setFocusPolicy(Qt::NoFocus);
  setAutoDefault(false);
  TitleBarButton::update_style();
}

TitleBarButton::~TitleBarButton() = default;

bool TitleBarButton::restyle_for(const QString& key, const QString& sheet) {
  if (key == styled_for_) return false;
  styled_for_ = key;
  ++style_builds_;
  setStyleSheet(sheet);
  return true;
}

void TitleBarButton::update_style() {
  const QString theme = theme_key();
  restyle_for(theme + (is_close_ ? QStringLiteral("/close") : QString()),
              button_sheet(theme == QLatin1String("dark"), is_close_));
}

void TitleBarButton::setMaterialToolTip(const QString& text) { tooltip_->setMaterialToolTip(text); }
QString TitleBarButton::materialToolTip() const { return tooltip_->materialToolTip(); }

QColor TitleBarButton::glyph_color() { return QColor(current_theme_is_dark() ? "#A1A1AA" : "#8E8E93"); }

void TitleBarButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) ripple_.start_press_ripple(event->position(), QRectF(rect()));
  QPushButton::mousePressEvent(event);
}

void TitleBarButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) ripple_.start_release_ripple();
  QPushButton::mouseReleaseEvent(event);
}

void TitleBarButton::paintEvent(QPaintEvent* event) {
  QPushButton::paintEvent(event);
  QPainter painter(this);
  ripple_.draw_ripple(painter, QRectF(rect()), 0);
  painter.setRenderHint(QPainter::Antialiasing);
  paint_glyph(painter);
}

void TitleBarButton::paint_glyph(QPainter&) {}

// ---- ThemeToggleButton ------------------------------------------------------------------------------

ThemeToggleButton::ThemeToggleButton(QWidget* parent) : TitleBarButton(QString(), false, parent) {
  ThemeToggleButton::update_style();
}

void ThemeToggleButton::update_style() {
  const QString theme = theme_key();
  if (restyle_for(theme, button_sheet(theme == QLatin1String("dark"), false))) update();
}

void ThemeToggleButton::paint_glyph(QPainter& p) {
  const QPointF c = QRectF(rect()).center();
  const QColor color = glyph_color();
  if (current_theme_is_dark()) {
    QPainterPath moon;
    moon.addEllipse(c, 7, 7);
    QPainterPath bite;
    bite.addEllipse(c + QPointF(4.5, -2.5), 7 * 0.78, 7 * 0.78);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(moon.subtracted(bite));
    return;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawEllipse(c, 5, 5);
  p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < 8; ++i) {
    const qreal a = qDegreesToRadians(45.0 * i);
    const QPointF dir(std::cos(a), std::sin(a));
    p.drawLine(c + dir * 7.5, c + dir * 10);
  }
}

// ---- SettingsButton ---------------------------------------------------------------------------------

SettingsButton::SettingsButton(QWidget* parent) : TitleBarButton(QString(), false, parent) {
  setAccessibleName(QStringLiteral("Настройки"));
  SettingsButton::update_style();
}

void SettingsButton::update_style() {
  const bool dark = current_theme_is_dark();
  const QString sheet =
      QStringLiteral("QPushButton { background: transparent; border: none; padding: 0px; }\n"
                     "QPushButton:hover { background: %1; }")
          .arg(dark ? QStringLiteral("rgba(255,255,255,0.10)") : QStringLiteral("rgba(0,0,0,0.08)"));
  if (restyle_for(theme_key(), sheet)) update();
}

void SettingsButton::paint_glyph(QPainter& p) {
  const QPointF c = QRectF(rect()).center();
  QPolygonF teeth;
  for (int i = 0; i < 32; ++i) {
    const qreal a = qDegreesToRadians(-90.0 + i * 11.25);
    const qreal r = (i % 4 == 1 || i % 4 == 2) ? 9 : 7;
    teeth << c + QPointF(std::cos(a) * r, std::sin(a) * r);
  }
  QPainterPath gear;
  gear.addPolygon(teeth);
  gear.closeSubpath();
  QPainterPath hole;
  hole.addEllipse(c, 3.2, 3.2);
  p.setPen(Qt::NoPen);
  p.setBrush(glyph_color());
  p.drawPath(gear.subtracted(hole));
}

// ---- AnimatedRefreshButton --------------------------------------------------------------------------

AnimatedRefreshButton::AnimatedRefreshButton(const QString& text, QWidget* parent) : TitleBarButton(text, false, parent) {
  spin_ = new QVariantAnimation(this);
  spin_->setStartValue(0);
  spin_->setEndValue(360);
  spin_->setDuration(500);
  spin_->setEasingCurve(QEasingCurve::Linear);
  connect(spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { update_angle(v.toInt()); });
}

void AnimatedRefreshButton::start_spin() {
  if (spin_->state() == QAbstractAnimation::Running) return;
  spin_->start();
}

void AnimatedRefreshButton::update_angle(int value) {
  angle_ = value;
  update();
}

void AnimatedRefreshButton::paintEvent(QPaintEvent*) {
  // The style without the text, then the ripple, then the glyph turned by the angle.
  QStylePainter style_painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  option.text.clear();
  style_painter.drawControl(QStyle::CE_PushButton, option);
  style_painter.end();
  QPainter painter(this);
  ripple().draw_ripple(painter, QRectF(rect()), 0);
  painter.setRenderHint(QPainter::Antialiasing);
  paint_glyph(painter);
}

void AnimatedRefreshButton::paint_glyph(QPainter& p) {
  const QPointF c = QRectF(rect()).center();
  p.save();
  p.translate(c);
  p.rotate(angle_);
  p.translate(-c);
  p.setPen(glyph_color());
  p.setFont(font());
  p.drawText(QRectF(rect()), Qt::AlignCenter, text());
  p.restore();
}

}  // namespace velkano::ui
