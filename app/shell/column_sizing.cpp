/*
 * Computes column widths in pixels for four table regimes, picked by regime_for and dispatched by
 * layout_for. The general and on-way layouts measure headers and sampled cells, clamp each width
 * between a minimum and a cap, and hand out spare room. The warehouse search and issued layouts
 * start from preferred widths in tables and make columns give way when room is short. The
 * functions keep no state; measuring text goes through the caller's TextWidth.
 */
#include "app/shell/column_sizing.h"

#include "app/data/loader/payload.h"

#include <algorithm>
#include <numeric>

namespace velkano::shell::column_sizing {

namespace {

struct Limit {
  const char* header;
  int value;
};
struct PreferredWidth {
  const char* header;
  int preferred;
  int hard_minimum;
};

// General regime, by case-folded header.
constexpr Limit kReadableMinimum[] = {
    {"ячейка", 76},       {"id клиента", 122},     {"телефон", 142}, {"кол-во товаров", 130}, {"общая сумма", 126},
    {"в пути", 88},       {"выкупленные шк", 152}, {"шк", 148},      {"артикул", 136},        {"цена", 104},
    {"дата выдачи", 150}, {"тип оплаты", 176},     {"статус", 150},
};
constexpr int kDefaultReadableMinimum = 78;
const char* const kFlexible[] = {"описание", "название товара", "детали"};
constexpr int kFlexibleCap = 520;
constexpr int kCap = 360;

// Warehouse search regime, by exact header.
constexpr PreferredWidth kWarehouseSearch[] = {
    {"Ячейка", 72, 62},       {"ID Клиента", 108, 88}, {"Телефон", 120, 102},       {"Кол-во товаров", 112, 92},
    {"Общая сумма", 108, 88}, {"В пути", 72, 62},      {"Выкупленные ШК", 116, 92},
};
// The room the other columns shrink to provide; kMatchedItemMinimum is the floor that holds even
// when they cannot shrink that far.
constexpr int kMatchedItemNeeds = 180;
constexpr int kMatchedItemMinimum = 120;

// Issued goods, by exact header.
constexpr PreferredWidth kIssued[] = {
    {"Дата выдачи", 142, 124}, {"Цена", 94, 82},        {"Ячейка", 76, 68},      {"ШК", 132, 112},
    {"Статус", 126, 104},      {"ID Клиента", 112, 96}, {"ID клиента", 112, 96}, {"Телефон", 128, 110},
    {"Тип оплаты", 142, 118},  {"Артикул", 116, 98},
};
constexpr char kDescription[] = "Описание";
constexpr int kIssuedDescriptionStart = 190;
// Below this width the other columns start to give way; kIssuedDescriptionMinimum is the floor
// once they have given what they can.
constexpr int kIssuedDescriptionWanted = 150;
constexpr int kIssuedDescriptionMinimum = 110;

// Goods on the way, by exact header.
constexpr Limit kOnWayMinimum[] = {
    {"Дата выдачи", 150}, {"Описание", 260},   {"Цена", 104},    {"Ячейка", 82},      {"ШК", 148},      {"Статус", 150},
    {"ID Клиента", 122},  {"ID клиента", 122}, {"Телефон", 142}, {"Тип оплаты", 176}, {"Артикул", 136},
};
constexpr int kOnWayDefaultMinimum = 90;
constexpr int kOnWayDescriptionCap = 520;
constexpr int kOnWayCap = 260;

// Returns the first entry whose header equals `header` exactly, or null. Callers normalise the
// header to the form of the table first: folded for the general regime, trimmed for the others.
template <typename Table>
const auto* find_entry(const Table& table, const QString& header) {
  for (const auto& entry : table) {
    if (header == QString::fromUtf8(entry.header)) return &entry;
  }
  // The cast gives the null the same pointer type as the return above, which the deduced return
  // type requires.
  return static_cast<const std::remove_reference_t<decltype(table[0])>*>(nullptr);
}

// Folding lets one table row serve several spellings: "ID Клиента" and "ID клиента" both become
// "id клиента".
QString folded(const QString& header) { return header.trimmed().toCaseFolded(); }

bool is_flexible(const QString& folded_header) {
  return std::any_of(std::begin(kFlexible), std::end(kFlexible),
                     [&](const char* name) { return folded_header == QString::fromUtf8(name); });
}

// The widest of the header (+32) and the sampled cells (+28) of a column.
int measured(const QString& header, int column, const Sample& sample, const TextWidth& width) {
  // With a header advance of 50 and a widest cell of 70, the column needs max(82, 98) = 98. A row
  // too short for the column is measured as an empty text.
  int need = width(header) + 32;
  const auto at = static_cast<std::size_t>(column);
  for (const auto& row : sample) {
    need = std::max(need, width(at < row.size() ? row[at] : QString()) + kMeasuredCellPadding);
  }
  return need;
}

int sum(const std::vector<int>& widths) { return std::accumulate(widths.begin(), widths.end(), 0); }

// Spreads `spare` pixels evenly over `targets` (all columns when empty); the first
// (spare modulo count) get one more.
void spread(std::vector<int>& widths, std::vector<std::size_t> targets, int spare) {
  // For example, 10 spare pixels over three targets add 4, 3 and 3, so no pixel is lost to the
  // division.
  if (targets.empty()) {
    targets.resize(widths.size());
    std::iota(targets.begin(), targets.end(), std::size_t{0});
  }
  // Also guards the division below when there are no columns at all.
  if (targets.empty() || spare <= 0) return;
  const int count = static_cast<int>(targets.size());
  for (int i = 0; i < count; ++i)
    widths[targets[static_cast<std::size_t>(i)]] += spare / count + (i < spare % count ? 1 : 0);
}

// Columns give up width down to their minimums, the one with the most room first (ties in
// column order), each at most its room, until `shortage` is covered. `minimums` below 0 mark
// columns that do not give way. Returns what could not be covered.
int give_way(std::vector<int>& widths, const std::vector<int>& minimums, int shortage) {
  // Example: widths 108 and 72 with minimums 88 and 62 have 20 and 10 to give. A shortage of 25
  // takes 20 from the first and 5 from the second, leaving 88 and 67, and the result is 0.
  std::vector<std::size_t> order(widths.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto room = [&](std::size_t i) { return minimums[i] < 0 ? 0 : std::max(0, widths[i] - minimums[i]); };
  // The order is fixed before any width changes, and one pass is enough because each column gives
  // all its room before the next is asked.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return room(a) > room(b); });
  for (const std::size_t i : order) {
    if (shortage <= 0) break;
    const int take = std::min(room(i), shortage);
    widths[i] -= take;
    shortage -= take;
  }
  return std::max(0, shortage);
}

}  // namespace

Regime regime_for(const QString& section, bool matched_item_column) {
  if (section == QLatin1String(data::GOODS_ON_WAY)) return Regime::OnWay;
  if (section == QLatin1String(data::GOODS_NOT_IN_PICKPOINT)) return Regime::Issued;
  // Without the matched-item column the same section falls through to the general regime.
  if (section == QLatin1String(data::ACTION_WAREHOUSE_BUYERS) && matched_item_column) return Regime::WarehouseSearch;
  return Regime::General;
}

Layout general_layout(const std::vector<QString>& headers, const Sample& sample, int available,
                      const TextWidth& width) {
  Layout layout;
  std::vector<std::size_t> flexible;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const QString key = folded(headers[i]);
    const auto* minimum = find_entry(kReadableMinimum, key);
    const bool flex = is_flexible(key);
    if (flex) flexible.push_back(i);
    int need = measured(headers[i], static_cast<int>(i), sample, width);
    // The minimum is applied before the cap, so the cap has the last word. An unknown header with
    // an advance of 20 and no wide cells needs 60 and gets 78.
    need = std::max(need, minimum ? minimum->value : kDefaultReadableMinimum);
    layout.widths.push_back(std::min(need, flex ? kFlexibleCap : kCap));
  }
  const int total = sum(layout.widths);
  // When the columns already fill or exceed the view, they keep their widths and the scroll bar
  // stays available as needed.
  if (total < available) {
    // With 900 px used of 1001 and two flexible columns, these gain 51 and 50. With no flexible
    // column the spare goes to all of them.
    spread(layout.widths, flexible, available - total);
    layout.scroll_bar_off = true;
  }
  return layout;
}

Layout warehouse_search_layout(const std::vector<QString>& headers, int available, const TextWidth& width) {
  Layout layout;
  std::vector<int> minimums;
  for (const QString& header : headers) {
    const QString key = header.trimmed();
    if (const auto* entry = find_entry(kWarehouseSearch, key)) {
      layout.widths.push_back(entry->preferred);
      minimums.push_back(entry->hard_minimum);
    } else {
      // A header the table does not know starts at 70 or more and may shrink to 64, so it has at
      // least 6 px to give.
      layout.widths.push_back(std::max(70, width(header) + 24));
      minimums.push_back(64);
    }
  }
  // All seven known headers prefer 708 px in total. With 800 available the shortage is 708 + 180 -
  // 800 = 88, the columns shrink to 620 and the matched item gets 180. With 700 the shortage is
  // 188 but only 122 can be given, so they stop at 586 and the matched item gets its floor of 120.
  give_way(layout.widths, minimums, std::max(0, sum(layout.widths) + kMatchedItemNeeds - available));
  // Must follow give_way, because it hands the appended column what is left, and must stay the
  // last width. In a wide view this column takes all the surplus.
  layout.widths.push_back(std::max(kMatchedItemMinimum, available - sum(layout.widths)));
  layout.scroll_bar_off = true;
  layout.scroll_to_start = true;
  return layout;
}

Layout issued_layout(const std::vector<QString>& headers, int available, const TextWidth& width) {
  Layout layout;
  layout.scroll_bar_off = true;
  layout.scroll_to_start = true;
  std::vector<int> minimums;
  int description = -1;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const QString key = headers[i].trimmed();
    // Only the first description column becomes the elastic one; a repeated one is sized like an
    // unknown header.
    if (key == QString::fromUtf8(kDescription) && description < 0) {
      description = static_cast<int>(i);
      layout.widths.push_back(kIssuedDescriptionStart);
      minimums.push_back(-1);  // takes what the others leave
    } else if (const auto* entry = find_entry(kIssued, key)) {
      layout.widths.push_back(entry->preferred);
      minimums.push_back(entry->hard_minimum);
    } else {
      layout.widths.push_back(std::max(78, width(headers[i]) + 24));
      minimums.push_back(70);
    }
  }
  // Without columns, back() further down would be undefined.
  if (layout.widths.empty()) return layout;

  if (description >= 0) {
    // The reference stays valid because no width is appended after this point.
    auto& own = layout.widths[static_cast<std::size_t>(description)];
    // Recomputed at each call, so the second use sees the widths after they have given way.
    const auto others = [&] { return sum(layout.widths) - own; };
    own = available - others();
    if (own < kIssuedDescriptionWanted) {
      // With 400 available and the others at 300, the description has 100 and asks for 50 more. If
      // the others can give it, it ends at 150; if they can give only 5, it would have 105 and is
      // raised to 110.
      give_way(layout.widths, minimums, kIssuedDescriptionWanted - own);
      own = std::max(kIssuedDescriptionMinimum, available - others());
    }
    return layout;
  }
  const int total = sum(layout.widths);
  if (total > available) {
    for (int& w : layout.widths) {
      // Scales in proportion, rounding down: widths 142 and 94 in 200 px become 120 and 79. The
      // product is formed in long long so that it cannot overflow int, and a negative available
      // width counts as 0, leaving the floor of 64.
      w = std::max(64, static_cast<int>(static_cast<long long>(w) * std::max(available, 0) / total));
    }
  } else if (total < available) {
    // Without a description the last column absorbs the whole surplus, so the table fills the view
    // exactly.
    layout.widths.back() += available - total;
  }
  return layout;
}

Layout on_way_layout(const std::vector<QString>& headers, const Sample& sample, int available, const TextWidth& width) {
  Layout layout;
  int description = -1;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const QString key = headers[i].trimmed();
    const bool is_description = key == QString::fromUtf8(kDescription);
    // The first description column receives the spare width later, while the wider cap below
    // applies to each column with that header.
    if (is_description && description < 0) description = static_cast<int>(i);
    const auto* minimum = find_entry(kOnWayMinimum, key);
    int need = measured(headers[i], static_cast<int>(i), sample, width);
    // A price column measured at 80 is raised to 104, and one measured at 300 is cut to 260.
    need = std::max(need, minimum ? minimum->value : kOnWayDefaultMinimum);
    layout.widths.push_back(std::min(need, is_description ? kOnWayDescriptionCap : kOnWayCap));
  }
  const int total = sum(layout.widths);
  if (total < available) {
    if (description >= 0) {
      layout.widths[static_cast<std::size_t>(description)] += available - total;
    } else {
      // Empty targets mean an even share for every column.
      spread(layout.widths, {}, available - total);
    }
    layout.scroll_bar_off = true;
  }
  return layout;
}

Layout layout_for(Regime regime, const std::vector<QString>& headers, const Sample& sample, int available,
                  const TextWidth& width) {
  switch (regime) {
    case Regime::WarehouseSearch:
      return warehouse_search_layout(headers, available, width);
    case Regime::Issued:
      return issued_layout(headers, available, width);
    case Regime::OnWay:
      return on_way_layout(headers, sample, available, width);
    case Regime::General:
      // Leaves the switch for the general layout below, which also gives the function a result for
      // a value outside the enumeration.
      break;
  }
  return general_layout(headers, sample, available, width);
}

}  // namespace velkano::shell::column_sizing
