#include "app/data/db/schema.h"

#include "app/data/db/connection.h"
#include "app/data/db/errors.h"
#include "app/data/db/readonly_uri.h"

#include <mutex>

namespace velkano::db {

namespace {

using Key = std::pair<QString, std::int64_t>;

struct SchemaCache {
  std::recursive_mutex lock;
  std::map<Key, std::shared_ptr<const DatabaseSchema>> entries;
};

SchemaCache& cache() {
  static SchemaCache c;
  return c;
}

// The schemas a thread listed while a HeldSchemas lives on it.
thread_local HeldSchemas::Held* held_schemas = nullptr;

void store(const Key& key, std::shared_ptr<const DatabaseSchema> schema) {
  SchemaCache& c = cache();
  std::lock_guard guard(c.lock);
  // Drops the address's entry whatever its version, so the map holds at most one schema per
  // address. Readers that still hold the old pointer keep that schema alive.
  std::erase_if(c.entries, [&](const auto& entry) { return entry.first.first == key.first; });
  c.entries[key] = std::move(schema);
}

std::int64_t schema_version(const Connection& conn) {
  const auto rows = conn.query(QStringLiteral("PRAGMA schema_version"));
  if (rows.empty() || rows.front().empty()) return 0;
  const auto* version = std::get_if<std::int64_t>(&rows.front().front());
  return version ? *version : 0;
}

std::shared_ptr<const DatabaseSchema> read_schema(const Connection& conn) {
  auto schema = std::make_shared<DatabaseSchema>();
  const auto tables =
      conn.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"));
  for (const auto& row : tables) {
    const QString name = value_text(row.front());
    // The entry is made before the columns are listed, so a table whose listing fails still counts
    // as present, with no columns.
    std::set<QString>& columns = schema->tables[name];
    try {
      for (const auto& info : conn.query(QStringLiteral("PRAGMA table_info(%1)").arg(quote_identifier(name)))) {
        if (info.size() > 1) columns.insert(value_text(info[1]));
      }
    } catch (const DatabaseError&) {
      columns.clear();
    }
  }
  return schema;
}

}  // namespace

const std::set<QString>& DatabaseSchema::columns(const QString& table) const {
  static const std::set<QString> empty;
  const auto it = tables.find(table);
  return it == tables.end() ? empty : it->second;
}

QString DatabaseSchema::first_column(const QString& table, std::initializer_list<const char*> alternatives) const {
  const auto& cols = columns(table);
  for (const char* name : alternatives) {
    const QString column = QString::fromUtf8(name);
    if (cols.count(column)) return column;
  }
  return {};
}

QString quote_identifier(const QString& name) {
  QString inner = name;
  inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + inner + QLatin1Char('"');
}

std::shared_ptr<const DatabaseSchema> get_database_schema(const Connection& conn, const QString& db_uri) {
  const Key key{force_readonly_uri(db_uri), schema_version(conn)};
  if (held_schemas != nullptr) {
    for (const auto& [held_key, schema] : *held_schemas) {
      if (held_key == key) return schema;
    }
  }
  SchemaCache& c = cache();
  {
    // The lock ends with this block, before the slower read. Two threads that miss the same key
    // may both read the schema; the later store then replaces the earlier one.
    std::lock_guard guard(c.lock);
    const auto it = c.entries.find(key);
    if (it != c.entries.end()) return it->second;
  }
  std::shared_ptr<const DatabaseSchema> schema = read_schema(conn);
  if (held_schemas != nullptr) {
    held_schemas->emplace_back(key, schema);
  } else {
    store(key, schema);
  }
  return schema;
}

// Nested holders form a stack through outer_, so they must end in reverse order on the thread that
// made them. Schemas not kept by then are dropped.
HeldSchemas::HeldSchemas() : outer_(held_schemas) { held_schemas = &held_; }

HeldSchemas::~HeldSchemas() { held_schemas = outer_; }

void HeldSchemas::keep() {
  for (const auto& [key, schema] : held_) store(key, schema);
  held_.clear();
}

std::vector<std::pair<QString, std::int64_t>> schema_cache_keys() {
  SchemaCache& c = cache();
  std::lock_guard guard(c.lock);
  std::vector<Key> keys;
  for (const auto& entry : c.entries) keys.push_back(entry.first);
  return keys;
}

}  // namespace velkano::db
