#pragma once

#include <string>
#include <vector>

namespace velkano::platform {

// The font files, most wanted first, that may hold the bold sans face of the cell labels:
// "arialbd.ttf" among the system's fonts, and where a system has none (this one), its
// metric-compatible twin Liberation Sans Bold. Paths are UTF-8 and need not exist; the caller
// takes the first that loads.
std::vector<std::string> label_font_candidates();

}  // namespace velkano::platform
