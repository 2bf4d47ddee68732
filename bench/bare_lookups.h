#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

// The look-up statements the table sections must run and a bare scan of their rows does not,
// written against the C API alone: the processed-goods look-up (every candidate goods id, 400
// per statement, against each item_uid / goods_uid column of the other tables) and the buyer
// phone look-up (the client ids, 400 per statement, in both id columns of `buyers`). They run on
// the fixture's tables and columns, with the values sorted as the loader binds them.
namespace velkano::bench {

// Distinct ids in bytewise order.
std::vector<std::string> distinct_sorted(std::vector<std::string> ids);

// Runs the processed-goods statements; the ids found in the other tables.
std::vector<std::string> bare_processed_lookup(sqlite3* db, const std::vector<std::string>& candidates);

// Runs the phone statements; the number of rows they returned.
std::size_t bare_phone_lookup(sqlite3* db, const std::vector<std::string>& client_ids);

// True for an id text that the loader counts: not empty, "0", "None" or "NULL" after trimming.
bool usable_id_text(const unsigned char* text, int bytes);

}  // namespace velkano::bench
