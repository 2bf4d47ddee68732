#pragma once

#include <QString>

#include <functional>
#include <vector>

// Column widths of the table sections, as pure functions of the headers, a sample of the shown
// texts and the width the view has. The window measures with its view's font and applies the
// result; these functions decide nothing else.
namespace velkano::shell::column_sizing {

// Rows of the shown table that a sizing measures, from the top.
inline constexpr int kSampledRows = 80;

// The result column a product-name search adds on the warehouse section.
inline constexpr char MATCHED_ITEM_HEADER[] = "Найденный товар";

// The horizontal advance of a text in the view's font.
using TextWidth = std::function<int(const QString&)>;

// The room a measured column gives a sampled cell beyond its text's advance.
inline constexpr int kMeasuredCellPadding = 28;

enum class Regime {
  General,          // the warehouse section without a product search, status payloads on it
  WarehouseSearch,  // the warehouse section with its matched-item column
  Issued,           // goods_not_in_pickpoint
  OnWay,            // goods_on_way
};

// The regime for a section; `matched_item_column` is true while the model shows the column of
// a product-name search.
Regime regime_for(const QString& section, bool matched_item_column);

struct Layout {
  std::vector<int> widths;       // one per column sized
  bool scroll_bar_off = false;   // the horizontal scroll bar is always off (else: as needed)
  bool scroll_to_start = false;  // the view is scrolled back to its left edge
};

// The shown texts of the sampled rows, one list per row in column order (a row may be short).
using Sample = std::vector<std::vector<QString>>;

// Every displayed column measured over its header and the sample, between a readable minimum
// and a cap; spare width goes to the descriptive columns.
Layout general_layout(const std::vector<QString>& headers, const Sample& sample, int available, const TextWidth& width);
// The displayed columns at their preferred widths, shrunk toward hard minimums so that the
// matched-item column (the last width of the result, after one per header) gets its room.
Layout warehouse_search_layout(const std::vector<QString>& headers, int available, const TextWidth& width);
// Issued goods: fixed preferred widths; the description takes the rest, never under 110 px.
Layout issued_layout(const std::vector<QString>& headers, int available, const TextWidth& width);
// Goods on the way: measured like the general regime with its own limits; spare width goes to
// the description.
Layout on_way_layout(const std::vector<QString>& headers, const Sample& sample, int available, const TextWidth& width);

// The layout of the regime. For WarehouseSearch `headers` are the displayed headers without the
// matched-item column.
Layout layout_for(Regime regime, const std::vector<QString>& headers, const Sample& sample, int available,
                  const TextWidth& width);

}  // namespace velkano::shell::column_sizing
