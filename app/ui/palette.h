#pragma once

#include <QColor>
#include <QString>

// The two themes of the interface and the colours of each.
//
// A widget reads its colours when it is styled (its constructor and its update_style()) from
// `theme_palette(current_theme())` into members, and paints from those members: a paint never reads
// the process-wide theme name. Colours that go into a style sheet with a fractional alpha are kept
// as their style-sheet text (the `_css` members), so that the sheet says exactly what it always
// said; every other colour is a QColor.
namespace velkano::ui {

enum class Theme { dark, light };

// "dark" selects the dark theme; every other name (empty, "light", "Dark", ...) the light one.
Theme theme_from_name(const QString& name);
// The theme of CURRENT_THEME, read now.
Theme current_theme();
// The ripple, the toast and the outlined field take their light colours only for the exact
// name "light"; every other name gives them their dark colours.
Theme exact_light_theme_from_name(const QString& name);
Theme current_exact_light_theme();
// "dark" or "light".
QString theme_name(Theme theme);

// "#RRGGBB" in capitals (the alpha is dropped): how style sheets spell an opaque colour.
QString css_hex(const QColor& color);

struct Palette {
  Theme theme;

  // The eleven roles of the application style sheet.
  QColor bg_main, bg_panel, border, text_main, text_dim, accent_solid, scroll_handle, scroll_hover, table_bg, table_alt,
      table_header;

  // The neutral text selection (background, text).
  QColor selection_background, selection_foreground;

  // White over the dark theme, black over the light one: the ink of hover washes and ripples.
  QColor wash;

  struct Ripple {
    QColor ink;      // the disc's colour; its alpha is the animation's
    int peak_alpha;  // the disc's alpha at the press
  } ripple;

  struct Menu {
    QColor row_hover, row_pressed;  // the menu rows' style-sheet backgrounds
    QColor row_text, row_dim;       // a row's label and its icon / shortcut
    QColor separator;
    int shadow_alpha;
  } menu;

  struct Table {
    QColor hover_tint;  // the row under the pointer at full strength
  } table;

  struct Loading {
    QColor card_border, card_fill, arc;
    QColor veil, veil_solid, veil_transparent;  // the overlay's three veils
  } loading;

  struct Dimmer {
    int maximum_alpha;  // of the black veil behind a dialog
  } dimmer;

  struct Dialog {
    QColor card, card_border;
  } dialog;

  struct Alert {
    QColor background, border, foreground, secondary, button, button_hover;
  } alert;

  struct Download {
    QColor background, foreground, secondary;
  } download;

  struct Agreement {
    QColor background, border, foreground, muted, accent, scrollbar, scrollbar_hover, section, accent_pressed;
  } agreement;

  struct Toast {
    QString background_css;
    QColor text, border;
  } toast;

  struct Tooltip {
    QString background_css;
    QColor text, border;
  } tooltip;

  struct Field {
    QColor normal, focus, text, hint_rest, hint_raised;
  } field;

  struct Toggle {
    QColor track_off, track_on, border_off, border_on, thumb_off, thumb_on;
  } toggle;

  struct Select {
    QColor background, background_hover, value, muted, underline, accent;
  } select;

  struct Dropdown {
    QColor row_hover_tint, row_selected_tint, row_ink, background, border, handle;
  } dropdown;

  struct CheckBox {
    QColor accent, neutral, label, label_checked, tick;
  } check_box;

  struct CopyItem {
    QColor title, value;
  } copy_item;

  struct TitleBar {
    QColor glyph;  // also the buttons' text at rest
    QColor hover_text, close_hover_text;
    QString hover_background_css, close_hover_background_css, settings_hover_background_css;
  } title_bar;

  struct Nav {
    QColor pill, active, dim;  // an entry's pill and its icon / label from dim to active
    QColor bar, bar_line;      // the bar's fill and its top line
    QColor hover_tint;         // an entry under the pointer at full strength
  } nav;

  struct AccountButton {
    QColor shadow, rest, hover, glyph;
  } account;

  struct ProductImage {
    QColor frame_border, frame_fill, placeholder;
  } image;

  struct SearchStatus {
    QColor background, border, text;
  } search_status;
};

// The colours of a theme; the object lives as long as the program.
const Palette& theme_palette(Theme theme);

}  // namespace velkano::ui
