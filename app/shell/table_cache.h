#pragma once

#include "app/data/db/signature.h"
#include "app/data/table/table_payload.h"

#include <QString>

#include <cstddef>
#include <list>
#include <utility>
#include <vector>

// The payload cache of the table sections: a return to a section whose database state did not
// change is answered without a load.
namespace velkano::shell {

// The identity of one table load. The first four fields are its family: one database file,
// section and sort order. The signature tells the database's states apart.
struct TableCacheKey {
  QString db_uri;
  QString section;
  int sort_column = -1;
  bool descending = false;
  db::DatabaseSignature signature;

  bool same_family(const TableCacheKey& other) const {
    return db_uri == other.db_uri && section == other.section && sort_column == other.sort_column &&
           descending == other.descending;
  }
  friend bool operator==(const TableCacheKey&, const TableCacheKey&) = default;
};

// At most kCapacity payloads, at most one per family (the newest database state), least
// recently used first. A payload dropped here that nobody else keeps is freed off the interface
// thread: a large one is tens of thousands of nested lists.
// Thread rule: interface thread only.
class TablePayloadCache final {
 public:
  static constexpr std::size_t kCapacity = 6;

  // The payload under `key`, made the most recently used; nullptr when there is none.
  data::table::SharedTablePayload find(const TableCacheKey& key);
  // Puts the payload under `key` as the most recently used, in place of every other payload of
  // its family, and drops the least recently used beyond the capacity.
  void remember(const TableCacheKey& key, data::table::SharedTablePayload payload);
  void clear();

  std::size_t size() const { return entries_.size(); }
  // The keys, least recently used first.
  std::vector<TableCacheKey> keys() const;

 private:
  using Entry = std::pair<TableCacheKey, data::table::SharedTablePayload>;
  std::list<Entry> entries_;
};

// Lets go of a payload; the last reference to a large one is freed on the global thread pool.
void release_payload(data::table::SharedTablePayload payload);

}  // namespace velkano::shell
