#include "app/data/models/row_order.h"

#include <algorithm>
#include <numeric>

namespace velkano::data::models {

using background::TableSortKey;

ColumnRanks rank_keys(const std::vector<TableSortKey>& keys) {
  std::vector<RowIndex> order(keys.size());
  std::iota(order.begin(), order.end(), RowIndex{0});
  std::sort(order.begin(), order.end(), [&](RowIndex a, RowIndex b) { return keys[a] < keys[b]; });
  ColumnRanks ranks;
  ranks.rank.resize(keys.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && keys[order[i - 1]] < keys[order[i]]) ++ranks.distinct;
    ranks.rank[order[i]] = ranks.distinct;
  }
  if (!order.empty()) ++ranks.distinct;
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
  std::stable_sort(positions.begin(), positions.end(), [&](RowIndex a, RowIndex b) {
    return descending ? keys[b] < keys[a] : keys[a] < keys[b];
  });
  std::vector<RowIndex> sorted;
  sorted.reserve(rows.size());
  for (const RowIndex p : positions) sorted.push_back(rows[p]);
  rows.swap(sorted);
}

}  // namespace velkano::data::models
