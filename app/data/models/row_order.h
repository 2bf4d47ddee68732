#pragma once

#include "app/data/table/text_rules.h"

#include <cstdint>
#include <vector>

// Stable orders of table rows by the program's sort keys. A column's keys are ranked once (equal
// keys share a rank); every later sort by that column orders small integers in linear time.
namespace velkano::data::models {

using RowIndex = std::uint32_t;

struct ColumnRanks {
  std::vector<std::uint32_t> rank;  // per row
  std::uint32_t distinct = 0;       // ranks are 0 .. distinct - 1
};

// Ranks of `keys` in ascending key order.
ColumnRanks rank_keys(const std::vector<table::TableSortKey>& keys);

// Orders `rows` by their rank, ascending or descending; rows of equal rank keep their order.
void sort_by_rank(std::vector<RowIndex>& rows, const ColumnRanks& ranks, bool descending);

// Orders `rows` by `keys[position in rows]`, stably in both directions.
void sort_by_keys(std::vector<RowIndex>& rows, const std::vector<table::TableSortKey>& keys, bool descending);

}  // namespace velkano::data::models
