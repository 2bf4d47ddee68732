#pragma once

#include <cstdint>
#include <vector>

// Resampling with the Lanczos filter (a = 3), the filter of every label raster and of the cell
// page's QR mark. Each output sample weighs the input samples within three lobes of its centre;
// when shrinking, the lobes widen by the scale so that the sample averages all the input it
// covers. Rows are filtered first, each pass rounded to whole bytes.
namespace velkano::printing {

// `grey`: in_w x in_h samples of one byte, rows packed; the result out_w x out_h likewise.
// Sides of 0 or less give an empty result.
std::vector<std::uint8_t> lanczos_resize(const std::vector<std::uint8_t>& grey, int in_w, int in_h, int out_w,
                                         int out_h);

}  // namespace velkano::printing
