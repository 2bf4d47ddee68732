#pragma once

#include <utility>

class QPrinter;

// The exact custom label page of every driver print, and its check once painting has begun
// (when the driver has applied or changed it). No state; any thread that owns the printer.
namespace velkano::printing {

inline constexpr double THERMAL_PAGE_TOLERANCE_MM = 1.2;

// Sets a custom page of width x height millimetres (named "{w} x {h} mm", exact match), portrait,
// zero margins, full-page mode; the page is never turned to landscape, the size already holds the
// label as it stands. Returns (width, height). Throws PrintError "размер этикетки должен быть
// больше нуля" for a side of 0 or less.
std::pair<double, double> configure_thermal_printer(QPrinter& printer, double width_mm, double height_mm);

// Accepts the printer's page when its full rectangle is within the tolerance of width x height
// on both sides (a swapped page is refused); otherwise throws PrintError "драйвер не применил
// выбранный размер {w}×{h} мм (фактически {aw}×{ah} мм)".
void validate_thermal_page(QPrinter& printer, double width_mm, double height_mm,
                           double tolerance_mm = THERMAL_PAGE_TOLERANCE_MM);

}  // namespace velkano::printing
