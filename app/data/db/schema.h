#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

// Which tables a RU Zadar database has and which columns each has. Readers look every name up
// here, with fixed alternatives, so one build reads the several schema versions RU Zadar has had.
namespace velkano::db {

class Connection;

struct DatabaseSchema {
  std::map<QString, std::set<QString>> tables;

  bool has_table(const QString& table) const { return tables.count(table) > 0; }
  // The column set of `table`; empty for a table the database lacks.
  const std::set<QString>& columns(const QString& table) const;
  bool has_column(const QString& table, const QString& column) const { return columns(table).count(column) > 0; }
  // The first of `alternatives` that `table` has; empty text when none.
  QString first_column(const QString& table, std::initializer_list<const char*> alternatives) const;
};

// The schema of the database behind `conn`, cached per read-only address (from `db_uri`, empty:
// DB_URI) and SQLite's schema version; a new version replaces the address's old entry. A table
// whose columns cannot be listed maps to an empty set. The returned schema is shared and never
// changes. Thread-safe: the cache lock is held only for the lookup and the store.
std::shared_ptr<const DatabaseSchema> get_database_schema(const Connection& conn, const QString& db_uri = {});

// Drops the cached schema of `db_uri` (empty: DB_URI): a read of the live file that turned out to
// overlap one of RU Zadar's writes may have listed a half-written schema.
void forget_database_schema(const QString& db_uri = {});

// The name in double quotes with every inner double quote doubled: the only way a table or
// column name is put into SQL text.
QString quote_identifier(const QString& name);

// The (address, schema version) keys the cache holds, for tests.
std::vector<std::pair<QString, std::int64_t>> schema_cache_keys();

}  // namespace velkano::db
