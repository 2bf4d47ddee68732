#pragma once

#include <QString>
#include <QVariant>

#include <array>
#include <functional>

// The interface scale the user chose in the settings, applied through QT_SCALE_FACTOR before the
// application object exists. Reading it never fails: any problem gives 100.
namespace velkano::ui_scale {

inline constexpr char UI_SCALE_SETTINGS_KEY[] = "application_ui_scale";
inline constexpr int DEFAULT_UI_SCALE = 100;
inline constexpr std::array<int, 11> UI_SCALE_OPTIONS{50, 75, 100, 125, 150, 175, 200, 225, 250, 275, 300};

// The value's text with every "%" removed, read as a whole number (surrounding blanks allowed);
// 100 unless it is one of UI_SCALE_OPTIONS.
int normalize_ui_scale(const QVariant& value);

// The scale divided by 100 in its shortest decimal form: "0.5", "1", "1.25".
QString scale_factor_text(int scale);

// Reads application_ui_scale from the user's real store (opened by its names, in every process)
// and normalizes it; 100 on any failure. The reader is a seam for tests: it returns the stored
// value or throws.
int read_saved_ui_scale();
int read_saved_ui_scale(const std::function<QVariant()>& reader);

// Sets QT_SCALE_FACTOR (always) and QT_SCALE_FACTOR_ROUNDING_POLICY=PassThrough (only when
// unset); returns the scale applied.
int configure_ui_scale();
int configure_ui_scale(int saved_scale);

}  // namespace velkano::ui_scale
