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

// While one of these lives on a thread, the schemas that thread lists are kept back from the cache
// (the thread itself still finds them) and stored only by `keep()`: a read of the live file may
// turn out to have overlapped one of RU Zadar's writes, and the schema it listed then is half
// written; no other reader may take it from the cache meanwhile. An inner one holds back what is
// listed while it lives; the outer one's are found again once it ends.
class HeldSchemas final {
 public:
  using Held = std::vector<std::pair<std::pair<QString, std::int64_t>, std::shared_ptr<const DatabaseSchema>>>;
  HeldSchemas();
  ~HeldSchemas();
  HeldSchemas(const HeldSchemas&) = delete;
  HeldSchemas& operator=(const HeldSchemas&) = delete;
  // Stores the schemas listed so far, as get_database_schema would have.
  void keep();

 private:
  Held held_;
  Held* outer_;
};

// The name in double quotes with every inner double quote doubled: the only way a table or
// column name is put into SQL text.
QString quote_identifier(const QString& name);

// The (address, schema version) keys the cache holds, for tests.
std::vector<std::pair<QString, std::int64_t>> schema_cache_keys();

}  // namespace velkano::db
