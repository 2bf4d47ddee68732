/*
 * Runs id look-ups straight through the sqlite3 C API. Both look-ups hand their ids to one
 * chunking helper, which builds, binds and steps the statements and passes each result row to a
 * callback. One look-up gathers the matching ids, the other only counts rows. The caller owns the
 * connection, and an empty id list runs no statement.
 */
#include "bench/bare_lookups.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace velkano::bench {

namespace {

// Every item_uid / goods_uid column of the fixture's tables but goods_on_way.
const std::pair<const char*, const char*> kGoodsIdColumns[] = {{"delivered_orders_goods", "goods_uid"},
                                                               {"goods_for_actualization", "item_uid"},
                                                               {"goods_for_actualization", "goods_uid"},
                                                               {"goods_in_pick_dudov", "item_uid"},
                                                               {"goods_not_in_pickpoint", "goods_uid"},
                                                               {"returned_goods", "goods_uid"},
                                                               {"sticker pool", "goods_uid"},
                                                               {"surpluses", "goods_uid"}};

std::string marks(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
  return out;
}

// Runs `sql_for(n)` over `values` in chunks of `chunk`, binding each chunk `copies` times in a row;
// a full chunk reuses its statement. `row` is called on every result row.
template <typename Sql, typename Row>
void chunked(sqlite3* db, const std::vector<std::string>& values, std::size_t chunk, int copies, Sql sql_for, Row row) {
  // Holds the statement for full chunks: with 1000 values and a chunk of 400, the first is
  // prepared, the second reuses it, and the last 200 get their own, finalized at once.
  sqlite3_stmt* full = nullptr;
  for (std::size_t start = 0; start < values.size(); start += chunk) {
    const std::size_t n = std::min(chunk, values.size() - start);
    sqlite3_stmt* stmt = nullptr;
    if (n == chunk && full) {
      stmt = full;
      // SQLite refuses new bindings on a stepped statement until it is reset. Old bindings survive
      // the reset, but a full chunk overwrites every one.
      sqlite3_reset(stmt);
    } else {
      sqlite3_prepare_v2(db, sql_for(n).c_str(), -1, &stmt, nullptr);
      if (n == chunk) full = stmt;
    }
    for (int copy = 0; copy < copies; ++copy) {
      for (std::size_t i = 0; i < n; ++i) {
        const std::string& v = values[start + i];
        // Parameters count from 1 and the copies lie end to end: with n = 3, value 1 of copy 1
        // binds to 1 * 3 + 1 + 1 = 5. SQLITE_STATIC makes no copy, so `values` must stay unchanged
        // while the statement runs.
        sqlite3_bind_text(stmt, static_cast<int>(copy * n + i) + 1, v.data(), static_cast<int>(v.size()),
                          SQLITE_STATIC);
      }
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) row(stmt);
    if (stmt != full) sqlite3_finalize(stmt);
  }
  // Does nothing when no full chunk occurred, as finalizing null is harmless.
  sqlite3_finalize(full);
}

}  // namespace

std::vector<std::string> distinct_sorted(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  // unique drops only neighbouring repeats, hence the sort before it.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

std::vector<std::string> bare_processed_lookup(sqlite3* db, const std::vector<std::string>& candidates) {
  std::vector<std::string> found;
  for (const auto& [table, column] : kGoodsIdColumns) {
    // The quotes are required: "sticker pool" contains a space.
    const std::string head =
        std::string("SELECT \"") + column + "\" FROM \"" + table + "\" WHERE \"" + column + "\" IN (";
    chunked(
        db, candidates, 400, 1, [&](std::size_t n) { return head + marks(n) + ")"; },
        [&](sqlite3_stmt* stmt) {
          // Copied at once, because SQLite's text pointer lasts only until the next step.
          found.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                             static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
        });
  }
  // The same id can turn up in several rows and columns, so repeats are removed here.
  return distinct_sorted(std::move(found));
}

std::size_t bare_phone_lookup(sqlite3* db, const std::vector<std::string>& client_ids) {
  std::size_t rows = 0;
  chunked(
      db, client_ids, 400, 2,
      [](std::size_t n) {
        return "SELECT \"id\", \"buyer_sid\", \"mobile\" FROM \"buyers\" WHERE \"id\" IN (" + marks(n) +
               ") OR \"buyer_sid\" IN (" + marks(n) + ")";
      },
      [&](sqlite3_stmt* stmt) {
        for (int c = 0; c < 3; ++c) sqlite3_column_text(stmt, c);
        // A buyer whose id and buyer_sid fall in different chunks is counted once for each.
        ++rows;
      });
  return rows;
}

bool usable_id_text(const unsigned char* text, int bytes) {
  if (!text) return false;
  std::string_view view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(bytes));
  const auto first = view.find_first_not_of(" \t\n\r\v\f");
  if (first == std::string_view::npos) return false;
  // For " 12 " first is 1 and the last is 2, giving length 2. The comparison below is exact and
  // case-sensitive, so "00" and "none" count as usable.
  view = view.substr(first, view.find_last_not_of(" \t\n\r\v\f") - first + 1);
  return view != "0" && view != "None" && view != "NULL";
}

}  // namespace velkano::bench
