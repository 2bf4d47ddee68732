/*
 * Resizes a one-byte grey raster in two passes. lanczos_resize() gets the horizontal weights from
 * axis_weights(), filters every input row to the new width, then filters the columns of that
 * result with the vertical weights. The axes are computed independently, so one may shrink while
 * the other grows. Weights are worked out once per axis, which leaves the pixel loops with
 * multiplying, adding and rounding.
 */
#include "app/features/printing/lanczos.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velkano::printing {

namespace {

// Lanczos (a = 3) weights of every output sample of one axis, widened by the scale when
// shrinking, so each output sample averages the input it covers.
struct AxisWeights {
  std::vector<int> first;                   // first input sample of each output sample
  std::vector<std::vector<double>> weight;  // normalised weights from `first` on
};

double lanczos3(double x) {
  // The formula below would give 0 / 0 here; its limit is 1.
  if (x == 0.0) return 1.0;
  if (x <= -3.0 || x >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

AxisWeights axis_weights(int in_size, int out_size) {
  AxisWeights axis;
  const double scale = static_cast<double>(in_size) / out_size;
  const double filter_scale = std::max(scale, 1.0);
  const double support = 3.0 * filter_scale;
  axis.first.resize(static_cast<std::size_t>(out_size));
  axis.weight.resize(static_cast<std::size_t>(out_size));
  for (int i = 0; i < out_size; ++i) {
    // With in_size 100 and out_size 50 the scale is 2 and the support 6. Output sample 10 is
    // centred on 10.5 x 2 = 21, so lo is 15 and hi is 27, and it reads inputs 15 to 26.
    const double centre = (i + 0.5) * scale;
    const int lo = std::max(0, static_cast<int>(centre - support + 0.5));
    const int hi = std::min(in_size, static_cast<int>(centre + support + 0.5));
    std::vector<double> w;
    double sum = 0;
    for (int j = lo; j < hi; ++j) {
      const double value = lanczos3((j - centre + 0.5) / filter_scale);
      w.push_back(value);
      sum += value;
    }
    // Rounding and lobes cut off at an edge leave a sum other than 1; dividing by it keeps a flat
    // grey area at its own level.
    if (sum != 0) {
      for (double& value : w) value /= sum;
    }
    axis.first[static_cast<std::size_t>(i)] = lo;
    axis.weight[static_cast<std::size_t>(i)] = std::move(w);
  }
  return axis;
}

// Negative lobes can push a sum below 0 or above 255 beside a sharp edge, so the value is limited
// before it is narrowed to a byte.
std::uint8_t clamp_byte(double value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

}  // namespace

std::vector<std::uint8_t> lanczos_resize(const std::vector<std::uint8_t>& grey, int in_w, int in_h, int out_w,
                                         int out_h) {
  if (in_w <= 0 || in_h <= 0 || out_w <= 0 || out_h <= 0) return {};
  const AxisWeights horizontal = axis_weights(in_w, out_w);
  std::vector<double> rows(static_cast<std::size_t>(out_w) * static_cast<std::size_t>(in_h));
  for (int y = 0; y < in_h; ++y) {
    // The rows are indexed without a size check, so `grey` must hold at least in_w x in_h bytes.
    const std::uint8_t* line = grey.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(in_w);
    for (int x = 0; x < out_w; ++x) {
      const auto& w = horizontal.weight[static_cast<std::size_t>(x)];
      const int first = horizontal.first[static_cast<std::size_t>(x)];
      double value = 0;
      for (std::size_t k = 0; k < w.size(); ++k) value += w[k] * line[first + static_cast<int>(k)];
      rows[static_cast<std::size_t>(y) * static_cast<std::size_t>(out_w) + static_cast<std::size_t>(x)] =
          static_cast<double>(clamp_byte(value));
    }
  }
  const AxisWeights vertical = axis_weights(in_h, out_h);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(out_w) * static_cast<std::size_t>(out_h));
  for (int y = 0; y < out_h; ++y) {
    const auto& w = vertical.weight[static_cast<std::size_t>(y)];
    const int first = vertical.first[static_cast<std::size_t>(y)];
    for (int x = 0; x < out_w; ++x) {
      double value = 0;
      for (std::size_t k = 0; k < w.size(); ++k) {
        value += w[k] * rows[static_cast<std::size_t>(first + static_cast<int>(k)) * static_cast<std::size_t>(out_w) +
                             static_cast<std::size_t>(x)];
      }
      out[static_cast<std::size_t>(y) * static_cast<std::size_t>(out_w) + static_cast<std::size_t>(x)] =
          clamp_byte(value);
    }
  }
  return out;
}

}  // namespace velkano::printing
