/*
 * Turns theme colours into what Qt styles with: the application style sheet, the selection palette
 * and soft shadows. Colour requests run from a theme name through theme_palette to a role or
 * palette group, and end as css_hex text. Shadows take another path: apply_soft_shadow installs a
 * SoftShadowEffect, whose draw blurs again only if shadow_fits finds the stored image outdated.
 * prepare_soft_shadow fills that same store ahead of a paint, so it has to come after
 * apply_soft_shadow.
 */
#include "app/ui/styles.h"

#include "app/config/config.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSignalBlocker>
#include <QWidget>

#include <cmath>

// Qt's own blur, the one its drop shadow uses (exported by Qt Widgets, declared in no header).
QT_BEGIN_NAMESPACE
extern void qt_blurImage(QPainter* p, QImage& blurImage, qreal radius, bool quality, bool alphaOnly,
                         int transposed = 0);
QT_END_NAMESPACE

namespace velkano::ui {

namespace {

// Only text_selection_colors comes through here. palette_color and get_app_stylesheet use
// theme_from_name directly, where an empty name means light, not the current theme.
QString resolved_theme(const QString& theme) { return theme.isEmpty() ? config::CURRENT_THEME() : theme; }

}  // namespace

bool is_dark_theme(const QString& theme) { return theme_from_name(theme) == Theme::dark; }
bool current_theme_is_dark() { return current_theme() == Theme::dark; }
// This is not the opposite of current_theme_is_dark, because the two use different fallbacks. With
// the name set to "Dark", both return false; with "light", only this one returns true.
bool current_theme_is_light() { return current_exact_light_theme() == Theme::light; }

// The switch has no default, so a compiler can warn when a new role lacks a case. The return after
// it covers a value cast from outside the enumerators.
QColor role_color(const Palette& palette, PaletteRole role) {
  switch (role) {
    case PaletteRole::bg_main:
      return palette.bg_main;
    case PaletteRole::bg_panel:
      return palette.bg_panel;
    case PaletteRole::border:
      return palette.border;
    case PaletteRole::text_main:
      return palette.text_main;
    case PaletteRole::text_dim:
      return palette.text_dim;
    case PaletteRole::accent_solid:
      return palette.accent_solid;
    case PaletteRole::scroll_handle:
      return palette.scroll_handle;
    case PaletteRole::scroll_hover:
      return palette.scroll_hover;
    case PaletteRole::table_bg:
      return palette.table_bg;
    case PaletteRole::table_alt:
      return palette.table_alt;
    case PaletteRole::table_header:
      return palette.table_header;
  }
  return palette.bg_main;
}

QString palette_color(PaletteRole role, const QString& theme) {
  return css_hex(role_color(theme_palette(theme_from_name(theme)), role));
}

SelectionColors text_selection_colors(const QString& theme) {
  const Palette& p = theme_palette(theme_from_name(resolved_theme(theme)));
  return {css_hex(p.selection_background), css_hex(p.selection_foreground)};
}

void apply_text_selection_palette(QApplication* application, const QString& theme) {
  if (application == nullptr) return;
  const SelectionColors pair = text_selection_colors(theme);
  // Editing a copy of the current palette preserves its other roles. Setting the inactive group
  // too keeps a selection's colours when its window loses focus.
  QPalette palette = application->palette();
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Highlight, QColor(pair.background));
    palette.setColor(group, QPalette::HighlightedText, QColor(pair.foreground));
  }
  QApplication::setPalette(palette);
}

// An unknown or empty name gives the light sheet. The result is only text: it must be built and
// set again after a theme change.
QString get_app_stylesheet(const QString& theme) {
  const Palette& p = theme_palette(theme_from_name(theme));
  const auto c = [&p](PaletteRole role) { return css_hex(role_color(p, role)); };
  const SelectionColors sel{css_hex(p.selection_background), css_hex(p.selection_foreground)};
  using R = PaletteRole;

  QString s;
  s += QStringLiteral("* { font-family: \"Roboto\", \"Segoe UI\", sans-serif; }\n");
  s += QStringLiteral(
           "QLineEdit, QTextEdit, QPlainTextEdit, QTextBrowser { selection-background-color: %1; "
           "selection-color: %2; }\n")
           .arg(sel.background, sel.foreground);
  s += QStringLiteral("QWidget#MainContainer { background-color: %1; border-radius: 18px; border: 1px solid %2; }\n")
           .arg(c(R::bg_main), c(R::border));
  s += QStringLiteral("QWidget#ContentArea { background-color: %1; border: none; }\n").arg(c(R::bg_main));

  // Each pass writes the same rules with the dimensions swapped: a vertical bar gets width 8px and
  // a handle with min-height 30px, a horizontal one height 8px and min-width 30px.
  for (const char* axis : {"vertical", "horizontal"}) {
    const bool vertical = qstrcmp(axis, "vertical") == 0;
    const QString a = QString::fromLatin1(axis);
    s += QStringLiteral("QScrollBar:%1 { border: none; background: transparent; %2: 8px; margin: 2px; }\n")
             .arg(a, vertical ? QStringLiteral("width") : QStringLiteral("height"));
    s += QStringLiteral("QScrollBar::handle:%1 { background: %2; border-radius: 4px; %3: 30px; }\n")
             .arg(a, c(R::scroll_handle), vertical ? QStringLiteral("min-height") : QStringLiteral("min-width"));
    s += QStringLiteral("QScrollBar::handle:%1:hover { background: %2; }\n").arg(a, c(R::scroll_hover));
    s += QStringLiteral("QScrollBar::add-line:%1, QScrollBar::sub-line:%1 { %2: 0px; background: none; }\n")
             .arg(a, vertical ? QStringLiteral("height") : QStringLiteral("width"));
    s += QStringLiteral("QScrollBar::add-page:%1, QScrollBar::sub-page:%1 { background: transparent; }\n").arg(a);
  }

  s += QStringLiteral("QLabel { color: %1; background: transparent; }\n").arg(c(R::text_main));
  s += QStringLiteral("QLabel#title_label { font-size: 27px; font-weight: 700; letter-spacing: -0.6px; }\n");
  s += QStringLiteral("QLabel#titlebar_label { color: %1; font-size: 13px; font-weight: 600; }\n").arg(c(R::text_dim));
  s += QStringLiteral(
           "QTableView { background-color: %1; alternate-background-color: %2; color: %3; "
           "border: 1px solid %4; border-radius: 14px; gridline-color: transparent; font-size: 13px; "
           "padding: 0px; }\n"
           "QTableView QWidget#qt_scrollarea_viewport { background-color: %1; }\n")
           .arg(c(R::table_bg), c(R::table_alt), c(R::text_main), c(R::border));
  s += QStringLiteral(
           "QTableView::item { padding: 0px 16px; border: none; border-bottom: 1px solid %1; }\n"
           "QTableView::item:selected { background: transparent; color: %2; }\n"
           "QTableView::item:focus { border: none; }\n")
           .arg(c(R::border), c(R::text_main));
  // The header carries its sections' font, so that what it measures to elide a text is what is drawn.
  s += QStringLiteral("QHeaderView { background-color: %1; border: none; font-weight: 600; font-size: 12px; }\n")
           .arg(c(R::table_header));
  s += QStringLiteral(
           "QHeaderView::section { background-color: %1; color: %2; padding: 0px 16px; border: none; "
           "border-bottom: 1px solid %3; font-weight: 600; font-size: 12px; }\n")
           .arg(c(R::table_header), c(R::text_dim), c(R::border));
  s += QStringLiteral("QFrame#MenuContainer { background-color: %1; border-radius: 12px; border: 1px solid %2; }\n")
           .arg(c(R::bg_panel), c(R::border));
  s += QStringLiteral(
           "QPushButton.RippleButton { background-color: %1; color: #FFFFFF; padding: 9px 24px; "
           "border-radius: 10px; font-weight: 600; border: none; }\n"
           "QPushButton.RippleButton:hover { background-color: %1; }\n")
           .arg(c(R::accent_solid));
  // The transparent text colour hides the label the button itself would draw, so these rules
  // supply only the row's background.
  s += QStringLiteral(
           "QPushButton.MenuButton { background: transparent; color: transparent; padding: 0px; "
           "border-radius: 7px; border: none; }\n"
           "QPushButton.MenuButton:hover { background-color: %1; }\n"
           "QPushButton.MenuButton:pressed { background-color: %2; }\n"
           "QPushButton.MenuButton:disabled { background: transparent; }\n")
           .arg(css_hex(p.menu.row_hover), css_hex(p.menu.row_pressed));
  return s;
}

// Setting a sheet makes Qt restyle the widget and its children, which the comparison avoids. It
// compares exact text, so one extra space counts as a change.
bool set_style_sheet_if_changed(QWidget* widget, const QString& sheet) {
  if (widget == nullptr || widget->styleSheet() == sheet) return false;
  widget->setStyleSheet(sheet);
  return true;
}

namespace {

// Qt's drop shadow, drawn the same way, but blurred again only when what it depends on changes.
// Qt's effect blurs the widget's picture on every paint of the widget, which for a wide card is
// most of a frame; yet the shadow depends only on the picture's alpha (the widget's shape), the
// blur radius, the offset and the colour, and the widget's own content (texts, figures) changes
// far more often than its shape.
class SoftShadowEffect final : public QGraphicsDropShadowEffect {
 public:
  using QGraphicsDropShadowEffect::QGraphicsDropShadowEffect;

 protected:
  void draw(QPainter* painter) override {
    // Both must be zero to skip the shadow: with no blur but an offset of 4, a shifted copy still
    // has to be drawn.
    if (blurRadius() <= 0 && offset().isNull()) {
      drawSource(painter);
      return;
    }
    // In device coordinates, as Qt's effect does, so the picture is not scaled.
    QPoint origin;
    const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &origin, PadToEffectiveBoundingRect);
    if (source.isNull()) return;
    shadow_for(source);
    // The origin is already in device coordinates, so the painter's own transform would be applied
    // a second time. The shadow goes first to lie under the picture.
    const QTransform restore = painter->worldTransform();
    painter->setWorldTransform(QTransform());
    painter->drawImage(origin, shadow_);
    painter->drawPixmap(origin, source);
    painter->setWorldTransform(restore);
  }

 public:
  // Paints the widget as the effect's draw would receive it and blurs its shadow, unless the
  // shadow already kept fits.
  void prepare(QWidget* widget) {
    if (blurRadius() <= 0 && offset().isNull()) return;
    // The area includes the shadow's margins. If its top left is (-20, -16), the widget is
    // rendered at (20, 16) of the pixmap, leaving that room around it.
    const QRect area = boundingRectFor(QRectF(widget->rect())).toAlignedRect();
    const qreal ratio = widget->devicePixelRatioF();
    QPixmap source(area.size() * ratio);
    source.setDevicePixelRatio(ratio);
    source.fill(Qt::transparent);
    // Qt paints nothing for a widget rendered through its effect outside a paint; the picture
    // the effect receives is the widget's own, with its children.
    const QSignalBlocker quiet(this);
    // While disabled, the effect stays out of render; it must be on again before the next paint.
    // The blocker keeps enabledChanged from listeners.
    setEnabled(false);
    widget->render(&source, -area.topLeft(), QRegion(), QWidget::DrawChildren);
    setEnabled(true);
    shadow_for(source);
  }

 private:
  void shadow_for(const QPixmap& source) {
    const QImage picture = source.toImage();
    if (!shadow_fits(picture)) make_shadow(source, picture);
  }

  // The cheap comparisons come first. The null test covers the first use, and the size test keeps
  // the scan below inside shape_'s rows and columns.
  bool shadow_fits(const QImage& picture) const {
    if (shadow_.isNull() || blurRadius() != radius_ || offset() != offset_ || color() != color_) return false;
    if (picture.size() != shape_.size() || picture.devicePixelRatio() != shape_.devicePixelRatio()) return false;
    // Read straight from the picture: no copy of its alpha on every paint.
    const QImage argb = picture.format() == QImage::Format_ARGB32_Premultiplied
                            ? picture
                            : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A text changing colour on an opaque card leaves its alphas at 255, so the shadow stays. One
    // pixel going from 255 to 254 ends the scan and forces a new blur.
    for (int y = 0; y < argb.height(); ++y) {
      const auto* pixels = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
      const uchar* alphas = shape_.constScanLine(y);
      for (int x = 0; x < argb.width(); ++x) {
        if (qAlpha(pixels[x]) != alphas[x]) return false;
      }
    }
    return true;
  }

  // The picture moved by the offset, its alpha blurred and filled with the colour: Qt's shadow.
  void make_shadow(const QPixmap& source, const QImage& picture) {
    QImage moved(source.size(), QImage::Format_ARGB32_Premultiplied);
    moved.setDevicePixelRatio(source.devicePixelRatio());
    moved.fill(0);
    QPainter mover(&moved);
    mover.setCompositionMode(QPainter::CompositionMode_Source);
    mover.drawPixmap(offset(), source);
    mover.end();
    QImage blurred(moved.size(), QImage::Format_ARGB32_Premultiplied);
    blurred.setDevicePixelRatio(source.devicePixelRatio());
    blurred.fill(0);
    QPainter blurrer(&blurred);
    // The blur takes `moved` by non-const reference, so its pixels are not relied on afterwards.
    qt_blurImage(&blurrer, moved, blurRadius(), false, true);
    blurrer.end();
    QPainter colourer(&blurred);
    // SourceIn keeps the blur as a mask and scales it by the colour's own alpha: blurred alpha 128
    // under a colour of alpha 100 gives about 50.
    colourer.setCompositionMode(QPainter::CompositionMode_SourceIn);
    colourer.fillRect(blurred.rect(), color());
    colourer.end();
    shadow_ = std::move(blurred);
    // These are the values shadow_fits checks. A new input to the drawing needs a field here and a
    // test there, or an outdated shadow would be kept.
    shape_ = picture.convertToFormat(QImage::Format_Alpha8);
    shape_.setDevicePixelRatio(picture.devicePixelRatio());
    radius_ = blurRadius();
    offset_ = offset();
    color_ = color();
  }

  QImage shadow_;
  QImage shape_;
  qreal radius_ = 0;
  QPointF offset_;
  QColor color_;
};

}  // namespace

// The widget owns the returned effect, so the pointer dangles once the widget dies or another
// effect is set. `alpha` replaces the alpha of `color`.
QGraphicsDropShadowEffect* apply_soft_shadow(QWidget* widget, qreal blur, int alpha, qreal y_offset,
                                             const QColor& color) {
  if (widget == nullptr) return nullptr;
  auto* effect = new SoftShadowEffect(widget);
  effect->setBlurRadius(blur);
  effect->setOffset(0, y_offset);
  QColor shadow = color;
  shadow.setAlpha(qBound(0, alpha, 255));
  effect->setColor(shadow);
  widget->setGraphicsEffect(effect);  // deletes the earlier effect
  return effect;
}

void prepare_soft_shadow(QWidget* widget) {
  if (widget == nullptr) return;
  // The cast leaves a missing effect, or one of another kind, alone.
  if (auto* effect = dynamic_cast<SoftShadowEffect*>(widget->graphicsEffect())) effect->prepare(widget);
}

// Runs clockwise with square top corners. For a 100 by 50 rectangle at the origin and radius 10,
// the right side stops at y 40 and curves to (90, 50). The radius must stay within half the width
// and the full height, or edges run backwards.
QPainterPath bottom_rounded_path(const QRectF& rect, qreal radius) {
  QPainterPath path;
  path.moveTo(rect.topLeft());
  path.lineTo(rect.topRight());
  path.lineTo(rect.right(), rect.bottom() - radius);
  path.quadTo(rect.bottomRight(), QPointF(rect.right() - radius, rect.bottom()));
  path.lineTo(rect.left() + radius, rect.bottom());
  path.quadTo(rect.bottomLeft(), QPointF(rect.left(), rect.bottom() - radius));
  path.closeSubpath();
  return path;
}

// Mixes the channels, alpha included, and drops the fraction: 0 to 255 at 0.5 gives 127. The
// progress is not clamped, so it must lie within 0 to 1 to keep the channels in range.
QColor _blend(const QColor& first, const QColor& second, qreal progress) {
  const auto mix = [progress](int a, int b) { return static_cast<int>(std::trunc(a + (b - a) * progress)); };
  return QColor(mix(first.red(), second.red()), mix(first.green(), second.green()), mix(first.blue(), second.blue()),
                mix(first.alpha(), second.alpha()));
}

}  // namespace velkano::ui
