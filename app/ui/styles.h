#pragma once

#include "app/ui/palette.h"

#include <QColor>
#include <QPainterPath>
#include <QString>

class QApplication;
class QGraphicsDropShadowEffect;
class QPainter;
class QWidget;

// The shared look of the interface: the palette of the application style sheet, the neutral
// text-selection colours, the soft drop shadow of cards, the colour blend of animated widgets and
// the painted section icons.
//
// The colours themselves are in palette.h (`Theme`, `Palette`, `theme_palette()`). The functions here
// take a theme name (their argument, or CURRENT_THEME when it is called): "dark" selects the dark
// colours, any other name the light ones.
namespace velkano::ui {

// True when the theme name selects the dark colours of most widgets (theme_from_name()).
bool is_dark_theme(const QString& theme);
bool current_theme_is_dark();
// The ripple, the toast and the outlined field show their light colours only for the exact name
// "light" and their dark colours for every other value (exact_light_theme_from_name()).
bool current_theme_is_light();

// The eleven colour roles of the application style sheet.
enum class PaletteRole {
  bg_main,
  bg_panel,
  border,
  text_main,
  text_dim,
  accent_solid,
  scroll_handle,
  scroll_hover,
  table_bg,
  table_alt,
  table_header,
};
// The role's colour in a palette.
QColor role_color(const Palette& palette, PaletteRole role);
// "#RRGGBB" of the role for the theme name.
QString palette_color(PaletteRole role, const QString& theme);

struct SelectionColors {
  QString background;
  QString foreground;
};
// The text-selection pair of a theme; an empty name means CURRENT_THEME.
SelectionColors text_selection_colors(const QString& theme = {});

// Puts the selection pair into the application palette (Highlight and HighlightedText of the
// Active, Inactive and Disabled groups). Does nothing without an application object; an empty
// theme name means CURRENT_THEME.
void apply_text_selection_palette(QApplication* application, const QString& theme = {});

// The application style sheet of a theme, built anew on every call.
QString get_app_stylesheet(const QString& theme);

// Sets the widget's own style sheet unless it holds exactly this text already; true when it was
// set. Qt re-polishes the widget and its whole subtree on every setStyleSheet, also for the same
// text, and a theme switch re-applies many sheets that read no theme colour.
bool set_style_sheet_if_changed(QWidget* widget, const QString& sheet);

// Installs a new drop shadow as the widget's graphics effect (replacing any earlier effect) and
// returns it; the colour's alpha is replaced by `alpha`. It looks exactly like Qt's drop shadow
// but keeps its blurred shadow while the widget's shape, the blur, offset and colour stay.
QGraphicsDropShadowEffect* apply_soft_shadow(QWidget* widget, qreal blur = 28, int alpha = 70, qreal y_offset = 6,
                                             const QColor& color = Qt::black);

// Blurs the soft shadow of the widget (one installed by apply_soft_shadow) now, at the widget's
// present size, unless the kept one fits: for a widget whose first paint falls in a frame that
// is already full. Does nothing for a widget without such a shadow.
void prepare_soft_shadow(QWidget* widget);

// The outline of `rect` with square top corners and bottom corners rounded by `radius` (quadratic
// curves): the shape of a bar or a list that hangs from an edge above it.
QPainterPath bottom_rounded_path(const QRectF& rect, qreal radius);

// The linear mix of two colours, each channel truncated toward zero; progress 0 gives `first`.
QColor _blend(const QColor& first, const QColor& second, qreal progress);

// Paints the 24-unit line icon `key` into the square of side `box` centred at (cx, cy), in
// `color`. The painter's state is left as it was; an unknown key paints nothing. Section keys:
// "qr", "warehouse", "shipping", "delivered", "reviews", "analytics", "store", "history",
// "barcode"; "account" is the person glyph (drawn filled).
void draw_nav_icon(QPainter& painter, qreal cx, qreal cy, qreal box, const QString& key, bool filled,
                   const QColor& color);

}  // namespace velkano::ui
