/*
 * Implements the title bar's buttons on a common base that handles the style sheet, tooltip,
 * ripple and painting order. Styling goes through a keyed step that refreshes the glyph's theme
 * and colour and replaces the sheet when the key changes. Painting puts the button's background
 * down first, then the ripple, then a glyph hook. Plain buttons leave their glyph to QPushButton
 * as text, the theme and settings buttons draw shapes in the hook, and the refresh button draws
 * its text there, turned by an animated angle.
 */
#include "app/ui/widgets/titlebar/titlebar_buttons.h"

#include "app/ui/motion.h"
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

constexpr std::chrono::milliseconds kRefreshTurn{500};  // the refresh glyph's acknowledging turn

QString button_sheet(Theme theme, bool is_close) {
  const Palette::TitleBar& colors = theme_palette(theme).title_bar;
  const QString rest = css_hex(colors.glyph);
  const QString hover_text = css_hex(is_close ? colors.close_hover_text : colors.hover_text);
  const QString hover_bg = is_close ? colors.close_hover_background_css : colors.hover_background_css;
  // The three values are filled in by one arg() call, so a percent sign inside a colour is not
  // taken for another placeholder.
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
  // Runs this class's version even while a derived button is being built. The theme and settings
  // buttons then replace the sheet from their own constructors.
  TitleBarButton::update_style();
}

TitleBarButton::~TitleBarButton() = default;

// The key has to name everything the sheet depends on, because a sheet passed with an unchanged
// key is dropped. The glyph's theme and colour are refreshed before that test, so they are current
// even when the result is false. True tells the caller that a new sheet was set.
bool TitleBarButton::restyle_for(const QString& key, const QString& sheet) {
  glyph_theme_ = styling_theme();
  glyph_ = theme_palette(glyph_theme_).title_bar.glyph;
  if (key == styled_for_) return false;
  styled_for_ = key;
  ++style_builds_;
  setStyleSheet(sheet);
  return true;
}

void TitleBarButton::update_style() {
  const Theme theme = styling_theme();
  // The close button has other hover colours, so its key carries a suffix of its own.
  restyle_for(QStringLiteral("button/") + theme_name(theme) + (is_close_ ? QStringLiteral("/close") : QString()),
              button_sheet(theme, is_close_));
}

void TitleBarButton::setMaterialToolTip(const QString& text) { tooltip_->setMaterialToolTip(text); }
QString TitleBarButton::materialToolTip() const { return tooltip_->materialToolTip(); }

void TitleBarButton::mousePressEvent(QMouseEvent* event) {
  // The whole button is the ripple's area, so the disc can reach the corner farthest from the
  // press.
  if (event->button() == Qt::LeftButton) ripple_.start_press_ripple(event->position(), QRectF(rect()));
  QPushButton::mousePressEvent(event);
}

void TitleBarButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) ripple_.start_release_ripple();
  QPushButton::mouseReleaseEvent(event);
}

void TitleBarButton::paintEvent(QPaintEvent* event) {
  // The base paints background and text before a second painter opens on the widget. The ripple
  // therefore lies over a text glyph but under one drawn by the hook.
  QPushButton::paintEvent(event);
  QPainter painter(this);
  ripple_.draw_ripple(painter, QRectF(rect()), 0);
  painter.setRenderHint(QPainter::Antialiasing);
  paint_glyph(painter);
}

// Empty because a plain button's glyph is its text, already painted by QPushButton.
void TitleBarButton::paint_glyph(QPainter&) {}

// ---- ThemeToggleButton ------------------------------------------------------------------------------

ThemeToggleButton::ThemeToggleButton(QWidget* parent) : TitleBarButton(QString(), false, parent) {
  ThemeToggleButton::update_style();
}

void ThemeToggleButton::update_style() {
  const Theme theme = styling_theme();
  if (restyle_for(QStringLiteral("theme/") + theme_name(theme), button_sheet(theme, false))) update();
}

// The dark theme shows a moon, any other theme a sun.
void ThemeToggleButton::paint_glyph(QPainter& p) {
  const QPointF c = QRectF(rect()).center();
  const QColor color = glyph_color();
  if (glyph_theme() == Theme::dark) {
    QPainterPath moon;
    moon.addEllipse(c, 7, 7);
    QPainterPath bite;
    // The cut-out circle has radius 5.46 and sits to the upper right, which leaves a crescent that
    // is thickest at the lower left.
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
  // Eight rays stand 45 degrees apart and run from 7.5 to 10 px from the centre, leaving a gap
  // around the disc of radius 5. As y grows downwards, ray 2 at 90 degrees points down.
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
  const Theme theme = styling_theme();
  // No text colour is set here, since the gear is painted in the glyph colour and the button has
  // no text.
  const QString sheet = QStringLiteral(
                            "QPushButton { background: transparent; border: none; padding: 0px; }\n"
                            "QPushButton:hover { background: %1; }")
                            .arg(theme_palette(theme).title_bar.settings_hover_background_css);
  if (restyle_for(QStringLiteral("settings/") + theme_name(theme), sheet)) update();
}

void SettingsButton::paint_glyph(QPainter& p) {
  const QPointF c = QRectF(rect()).center();
  QPolygonF teeth;
  // The 32 points are 11.25 degrees apart and begin at the top. In each group of four the middle
  // two lie at radius 9 and the outer two at 7: points 1 and 2 form a tooth, 3 and 4 the gap after
  // it. That makes eight teeth.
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
  // Subtracting the circle leaves a real hole, through which the hover background and the ripple
  // stay visible.
  p.drawPath(gear.subtracted(hole));
}

// ---- AnimatedRefreshButton --------------------------------------------------------------------------

AnimatedRefreshButton::AnimatedRefreshButton(const QString& text, QWidget* parent)
    : TitleBarButton(text, false, parent) {
  spin_ = new QVariantAnimation(this);
  spin_->setStartValue(0);
  // A full turn ends on the same picture as angle 0, so the glyph needs no reset after the run.
  spin_->setEndValue(360);
  spin_->setDuration(ms(kRefreshTurn));
  spin_->setEasingCurve(QEasingCurve::Linear);
  connect(spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { update_angle(v.toInt()); });
}

void AnimatedRefreshButton::start_spin() {
  // A click during a turn lets that turn finish instead of starting it over.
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
  // Without this the style would draw an upright glyph beneath the turned one.
  option.text.clear();
  style_painter.drawControl(QStyle::CE_PushButton, option);
  // Two painters may not be active on one widget, so this one ends before the next begins.
  style_painter.end();
  QPainter painter(this);
  ripple().draw_ripple(painter, QRectF(rect()), 0);
  painter.setRenderHint(QPainter::Antialiasing);
  paint_glyph(painter);
}

void AnimatedRefreshButton::paint_glyph(QPainter& p) {
  const QPointF c = QRectF(rect()).center();
  p.save();
  // Read from the last step to the first: the centre moves to the origin, the turn is applied
  // there, and the centre moves back. Without the two shifts the glyph would swing around the
  // widget's top left corner.
  p.translate(c);
  p.rotate(angle_);
  p.translate(-c);
  p.setPen(glyph_color());
  p.setFont(font());
  p.drawText(QRectF(rect()), Qt::AlignCenter, text());
  p.restore();
}

}  // namespace velkano::ui
