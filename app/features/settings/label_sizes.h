#pragma once

#include <QString>

#include <array>
#include <optional>

// The roll-label sizes the operator can choose for every label the program prints.
namespace velkano::print_settings {

// One roll-label size in whole millimetres with its display name: "58 × 40 мм" for a preset,
// "70 × 45 мм (свой)" for a size of the operator's own.
struct LabelSizeEntry {
  QString name;
  int width = 0;
  int height = 0;

  bool same_dimensions(int w, int h) const { return width == w && height == h; }
  friend bool operator==(const LabelSizeEntry&, const LabelSizeEntry&) = default;
};

inline constexpr int MIN_CUSTOM_WIDTH = 10;
inline constexpr int MAX_CUSTOM_WIDTH = 200;
inline constexpr int MIN_CUSTOM_HEIGHT = 10;
inline constexpr int MAX_CUSTOM_HEIGHT = 300;

struct LabelDimensions {
  int width;
  int height;
};

// The presets in the order the size list shows them.
inline constexpr std::array<LabelDimensions, 46> LABEL_SIZE_DIMENSIONS{{
    {20, 10},  {20, 20},  {25, 15},  {25, 25},   {30, 20},   {30, 30},   {30, 40}, {32, 19}, {35, 25},  {38, 25},
    {40, 20},  {40, 25},  {40, 30},  {40, 40},   {43, 25},   {45, 30},   {47, 25}, {50, 20}, {50, 25},  {50, 30},
    {50, 35},  {50, 40},  {50, 50},  {50, 70},   {57, 30},   {58, 30},   {58, 40}, {58, 60}, {60, 30},  {60, 40},
    {60, 50},  {60, 60},  {70, 40},  {70, 50},   {75, 50},   {80, 50},   {80, 60}, {90, 60}, {100, 40}, {100, 50},
    {100, 60}, {100, 70}, {100, 80}, {100, 100}, {100, 120}, {100, 150},
}};
inline constexpr int DEFAULT_LABEL_SIZE_INDEX = 26;  // 58 × 40

// The presets as entries, in order.
const std::array<LabelSizeEntry, 46>& LABEL_SIZES();
const LabelSizeEntry& default_label_size();

// "{width} × {height} мм" and the same followed by " (свой)".
QString preset_name(int width, int height);
QString custom_name(int width, int height);

bool custom_size_allowed(int width, int height);

// The first preset of exactly these dimensions.
std::optional<LabelSizeEntry> preset_for(int width, int height);
// The preset of these dimensions, else a custom entry; no value outside 10-200 x 10-300 mm.
std::optional<LabelSizeEntry> entry_for(int width, int height);

// The stored form: width, a Latin "x", height, no blanks ("58x40").
QString size_key(int width, int height);
// A stored size: letter case and blanks do not matter; a preset's form gives the preset, one to
// three digits "x" one to three digits within the custom range gives a custom entry, anything
// else the default preset 58 × 40.
LabelSizeEntry size_from_key(const QString& text);

}  // namespace velkano::print_settings
