/*
 * Builds one complete Palette per theme and picks the theme from its name. A colour request goes
 * from the configured name through theme_from_name to theme_palette, which hands out a shared
 * constant object; the exact-light pair serves callers that need the opposite fallback. Palettes
 * do not change once built, so a theme switch means reading again with the new name, not updating
 * an object. css_hex and theme_name turn the results back into text.
 */
#include "app/ui/palette.h"

#include "app/config/config.h"

namespace velkano::ui {

namespace {

// A misspelt code gives an invalid QColor instead of failing to compile.
QColor c(const char* hex) { return QColor(QLatin1String(hex)); }

// The braces fill each group by position, in the order palette.h declares the fields. Swapping two
// colours still compiles and shows only on screen, and a value left off the end keeps its default,
// which for a QColor is an invalid colour.
Palette make_dark() {
  Palette p{};
  p.theme = Theme::dark;
  p.bg_main = c("#0B0B0D");
  p.bg_panel = c("#161618");
  p.border = c("#2A2A2E");
  p.text_main = c("#F5F5F7");
  p.text_dim = c("#98989D");
  p.accent_solid = c("#0A84FF");
  p.scroll_handle = c("#3A3A3D");
  p.scroll_hover = c("#4E4E52");
  p.table_bg = c("#121214");
  p.table_alt = c("#161618");
  p.table_header = c("#1A1A1D");
  p.selection_background = c("#45454C");
  p.selection_foreground = c("#FFFFFF");
  p.wash = QColor(255, 255, 255);
  p.ripple = {QColor(255, 255, 255), 35};
  // The last value is an alpha from 0 to 255, so 130 is about half opaque; the five before it are
  // colours.
  p.menu = {c("#51495E"), c("#5D536B"), c("#F5F0FA"), c("#A8A0B2"), c("#34343A"), 130};
  p.table = {QColor(255, 255, 255, 13)};
  // The three veils differ in alpha: 218 covers about 85 percent of what lies below, 255 covers
  // all of it and 116 about 45 percent.
  p.loading = {c("#343438"),           c("#242427"), c("#0A84FF"), QColor(11, 11, 13, 218), QColor(11, 11, 13, 255),
               QColor(10, 15, 25, 116)};
  p.dimmer = {104};
  p.dialog = {c("#18181B"), c("#27272A")};
  p.alert = {c("#18181B"), c("#27272A"), c("#F4F4F5"), c("#A1A1AA"), c("#27272A"), c("#3F3F46")};
  p.download = {c("#18181B"), c("#F4F4F5"), c("#A1A1AA")};
  p.agreement = {c("#17171A"), c("#34343A"), c("#F5F5F7"), c("#A1A1AA"), c("#A78BFA"),
                 c("#52525A"), c("#666670"), c("#1D1D21"), c("#6D28D9")};
  p.toast = {QStringLiteral("rgba(28, 28, 30, 0.95)"), c("#F4F4F5"), c("#2C2C2E")};
  p.tooltip = {QStringLiteral("rgba(50, 50, 54, 0.95)"), c("#F4F4F5"), c("#3A3A3C")};
  p.field = {c("#3F3F46"), c("#9CA3AF"), c("#F4F4F5"), c("#A1A1AA"), c("#9CA3AF")};
  p.toggle = {c("#39373C"), c("#0A84FF"), c("#8E8992"), c("#0A84FF"), c("#BDB8C2"), c("#FFFFFF")};
  p.select = {c("#302E31"), c("#3A373B"), c("#F4F0F5"), c("#C9C2CB"), c("#B8B1BA"), c("#B388FF")};
  p.dropdown = {
      QColor(255, 255, 255, 18), QColor(255, 255, 255, 14), c("#F3F0F5"), c("#2B292D"), c("#4A464D"), c("#716B75")};
  p.check_box = {c("#A78BFA"), c("#8B8494"), c("#E9E4EE"), c("#F4EEFF"), c("#FFFFFF")};
  p.copy_item = {c("#A1A1AA"), c("#F4F4F5")};
  p.title_bar = {c("#A1A1AA"),
                 c("#FFFFFF"),
                 c("#FF453A"),
                 QStringLiteral("rgba(255, 255, 255, 0.1)"),
                 QStringLiteral("rgba(255, 69, 58, 0.2)"),
                 QStringLiteral("rgba(255,255,255,0.10)")};
  p.nav = {c("#51495E"), c("#F7E9FF"), c("#6E6E73"), c("#161618"), c("#2A2A2E"), QColor(255, 255, 255, 12)};
  p.account = {QColor(0, 0, 0, 62), c("#633B48"), c("#754A58"), c("#FFD8E4")};
  p.image = {c("#303034"), c("#151517"), c("#66666D")};
  p.search_status = {c("#252528"), c("#343438"), c("#C7C7CC")};
  return p;
}

// A field added to Palette needs a value here as well as in make_dark; `Palette p{}` leaves a
// forgotten colour invalid and a forgotten number 0.
Palette make_light() {
  Palette p{};
  p.theme = Theme::light;
  p.bg_main = c("#F2F2F7");
  p.bg_panel = c("#FFFFFF");
  p.border = c("#E5E5EA");
  p.text_main = c("#1C1C1E");
  p.text_dim = c("#8E8E93");
  p.accent_solid = c("#007AFF");
  p.scroll_handle = c("#C7C7CC");
  p.scroll_hover = c("#AEAEB2");
  p.table_bg = c("#FFFFFF");
  p.table_alt = c("#FAFAFB");
  p.table_header = c("#F5F5F6");
  p.selection_background = c("#D9DAE0");
  p.selection_foreground = c("#17171A");
  p.wash = QColor(0, 0, 0);
  p.ripple = {QColor(0, 0, 0), 20};
  p.menu = {c("#E9DFF5"), c("#DDD0EC"), c("#29242F"), c("#746D7C"), c("#E2E2E7"), 45};
  p.table = {QColor(0, 0, 0, 9)};
  p.loading = {c("#E5E5EA"),          c("#FFFFFF"), c("#0A84FF"), QColor(15, 23, 42, 58), QColor(242, 242, 247, 255),
               QColor(10, 15, 25, 68)};
  p.dimmer = {82};
  p.dialog = {c("#FFFFFF"), c("#E5E7EB")};
  p.alert = {c("#FFFFFF"), c("#E5E5EA"), c("#1C1C1E"), c("#8E8E93"), c("#F4F4F5"), c("#E5E5EA")};
  p.download = {c("#FFFFFF"), c("#1C1C1E"), c("#6B7280")};
  p.agreement = {c("#FFFFFF"), c("#E1E1E8"), c("#1C1C1E"), c("#73737B"), c("#7C3AED"),
                 c("#C7C7CC"), c("#AEAEB4"), c("#F5F5F8"), c("#6D28D9")};
  p.toast = {QStringLiteral("rgba(255, 255, 255, 0.95)"), c("#000000"), c("#E5E5EA")};
  p.tooltip = {QStringLiteral("rgba(255, 255, 255, 0.97)"), c("#1C1C1E"), c("#D1D1D6")};
  p.field = {c("#D1D5DB"), c("#6B7280"), c("#111827"), c("#6B7280"), c("#6B7280")};
  p.toggle = {c("#FFFFFF"), c("#0A84FF"), c("#8A858D"), c("#0A84FF"), c("#77727A"), c("#FFFFFF")};
  p.select = {c("#E8E6E8"), c("#DDDADD"), c("#302D32"), c("#777078"), c("#777078"), c("#673AB7")};
  p.dropdown = {QColor(0, 0, 0, 18), QColor(0, 0, 0, 10), c("#333036"), c("#FAF9FA"), c("#CBC7CC"), c("#B8B3BA")};
  p.check_box = {c("#7C3AED"), c("#77717E"), c("#35303A"), c("#5B21B6"), c("#FFFFFF")};
  p.copy_item = {c("#8E8E93"), c("#1C1C1E")};
  p.title_bar = {c("#8E8E93"),
                 c("#000000"),
                 c("#FF3B30"),
                 QStringLiteral("rgba(0, 0, 0, 0.1)"),
                 QStringLiteral("rgba(255, 59, 48, 0.2)"),
                 QStringLiteral("rgba(0,0,0,0.08)")};
  p.nav = {c("#E9DFF5"), c("#493D57"), c("#8E8E93"), c("#FFFFFF"), c("#E5E5EA"), QColor(0, 0, 0, 8)};
  p.account = {QColor(0, 0, 0, 42), c("#7D5260"), c("#8E6170"), c("#FFD8E4")};
  p.image = {c("#E1E1E5"), c("#F1F1F3"), c("#AAAAB0")};
  p.search_status = {c("#F2F2F7"), c("#E2E2E7"), c("#636366")};
  return p;
}

}  // namespace

Theme theme_from_name(const QString& name) { return name == QLatin1String("dark") ? Theme::dark : Theme::light; }

Theme current_theme() { return theme_from_name(config::CURRENT_THEME()); }

// Agrees with theme_from_name only for the exact names "dark" and "light". For "Dark" that one
// gives light and this one dark.
Theme exact_light_theme_from_name(const QString& name) {
  return name == QLatin1String("light") ? Theme::light : Theme::dark;
}

Theme current_exact_light_theme() { return exact_light_theme_from_name(config::CURRENT_THEME()); }

QString theme_name(Theme theme) { return theme == Theme::dark ? QStringLiteral("dark") : QStringLiteral("light"); }

// QColor(255, 255, 255, 13) comes out as "#FFFFFF", a solid white, so a faint tint has to reach
// its painter as a QColor.
QString css_hex(const QColor& color) { return color.name(QColor::HexRgb).toUpper(); }

const Palette& theme_palette(Theme theme) {
  // Both palettes are built on the first call, whichever theme is asked for, and C++ runs that
  // construction once even with several threads. The returned reference stays valid, so callers
  // need not copy.
  static const Palette dark = make_dark();
  static const Palette light = make_light();
  return theme == Theme::dark ? dark : light;
}

}  // namespace velkano::ui
