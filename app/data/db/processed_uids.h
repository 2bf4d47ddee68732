#pragma once

#include "app/data/db/sql_value.h"

#include <QSet>
#include <QString>

#include <set>
#include <vector>

// Goods that RU Zadar has already handled elsewhere: which of a list of goods identifiers occur
// in an `item_uid` or `goods_uid` column of any other table. Keeps no cache.
namespace velkano::db {

class Connection;
struct DatabaseSchema;

// At most this many identifiers are sent in one statement.
inline constexpr int PROCESSED_UID_BATCH = 400;

// The text forms of the `candidates` found in `item_uid` / `goods_uid` of every table of `schema`
// not in `exclude_tables`. NULLs and texts that are blank, "None" or "NULL" are dropped and
// repeats removed first; no candidate left gives the empty set without a query. A batch whose
// query fails is skipped, so the result may be incomplete but is never an error.
QSet<QString> fetch_processed_uids(const Connection& conn, const DatabaseSchema& schema,
                                   const std::set<QString>& exclude_tables, const std::vector<SqlValue>& candidates);

}  // namespace velkano::db
