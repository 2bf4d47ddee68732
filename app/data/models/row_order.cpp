#include "app/data/models/row_order.h"

#include <algorithm>
#include <numeric>

namespace velkano::data::models {

using table::TableSortKey;

ColumnRanks rank_keys(const std::vector<TableSortKey>& keys) {
  // Numbers come before texts. They are ordered as (value, row) pairs side by side, which is
  // several times faster than ordering rows by keys looked up at each comparison; texts by key.
  std::vector<std::pair<double, RowIndex>> numbers;
  std::vector<RowIndex> texts;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].is_text) {
      texts.push_back(static_cast<RowIndex>(i));
    } else {
      numbers.emplace_back(keys[i].number, static_cast<RowIndex>(i));
    }
  }
  std::sort(numbers.begin(), numbers.end());
  std::sort(texts.begin(), texts.end(), [&](RowIndex a, RowIndex b) { return keys[a] < keys[b]; });
  ColumnRanks ranks;
  ranks.rank.resize(keys.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0 && numbers[i - 1].first < numbers[i].first) ++ranks.distinct;
    ranks.rank[numbers[i].second] = ranks.distinct;
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0 ? keys[texts[i - 1]] < keys[texts[i]] : !numbers.empty()) ++ranks.distinct;
    ranks.rank[texts[i]] = ranks.distinct;
  }
  if (!keys.empty()) ++ranks.distinct;
  return ranks;
}

void sort_by_rank(std::vector<RowIndex>& rows, const ColumnRanks& ranks, bool descending) {
  const auto rank_of = [&](RowIndex row) {
    const std::uint32_t r = ranks.rank[row];
    return descending ? ranks.distinct - 1 - r : r;
  };
  // A counting sort is linear but touches every rank; a few rows sort faster by comparison.
  if (rows.size() < 64 || rows.size() * 4 < ranks.distinct) {
    std::stable_sort(rows.begin(), rows.end(), [&](RowIndex a, RowIndex b) { return rank_of(a) < rank_of(b); });
    return;
  }
  std::vector<std::uint32_t> start(ranks.distinct + 1, 0);
  for (const RowIndex row : rows) ++start[rank_of(row) + 1];
  std::partial_sum(start.begin(), start.end(), start.begin());
  std::vector<RowIndex> sorted(rows.size());
  for (const RowIndex row : rows) sorted[start[rank_of(row)]++] = row;
  rows.swap(sorted);
}

void sort_by_keys(std::vector<RowIndex>& rows, const std::vector<TableSortKey>& keys, bool descending) {
  std::vector<RowIndex> positions(rows.size());
  std::iota(positions.begin(), positions.end(), RowIndex{0});
  std::stable_sort(positions.begin(), positions.end(),
                   [&](RowIndex a, RowIndex b) { return descending ? keys[b] < keys[a] : keys[a] < keys[b]; });
  std::vector<RowIndex> sorted;
  sorted.reserve(rows.size());
  for (const RowIndex p : positions) sorted.push_back(rows[p]);
  rows.swap(sorted);
}

}  // namespace velkano::data::models
