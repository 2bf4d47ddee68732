/*
 * Holds loaded table payloads in one list ordered by use, with the next to be dropped at the
 * front. A lookup moves its entry to the back; an insert removes the key's family, appends, then
 * trims from the front. Payloads that leave go through release_payload, so their last reference
 * need not die on the calling thread.
 */
#include "app/shell/table_cache.h"

#include "app/data/models/table_model.h"

#include <algorithm>

namespace velkano::shell {

void release_payload(data::table::SharedTablePayload payload) {
  if (!payload) return;
  // The rows share the payload's ownership: whoever frees the rows frees the payload.
  const data::HighSpeedTableModel::Rows* rows = &payload->rows;
  // The aliasing pointer owns the payload but points at its rows; `rows` is taken before the move
  // empties `payload`.
  data::release_in_background(std::shared_ptr<const data::HighSpeedTableModel::Rows>(std::move(payload), rows));
}

data::table::SharedTablePayload TablePayloadCache::find(const TableCacheKey& key) {
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
  if (it == entries_.end()) return nullptr;
  // Relinks the node at the back without copying it, which is why entries_.back() is the found
  // entry.
  entries_.splice(entries_.end(), entries_, it);
  return entries_.back().second;
}

void TablePayloadCache::remember(const TableCacheKey& key, data::table::SharedTablePayload payload) {
  std::vector<data::table::SharedTablePayload> dropped;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->first.same_family(key)) {
      dropped.push_back(std::move(it->second));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  entries_.emplace_back(key, std::move(payload));
  while (entries_.size() > kCapacity) {
    dropped.push_back(std::move(entries_.front().second));
    entries_.pop_front();
  }
  for (auto& p : dropped) release_payload(std::move(p));
}

void TablePayloadCache::clear() {
  std::list<Entry> entries;
  entries.swap(entries_);
  for (auto& [key, payload] : entries) release_payload(std::move(payload));
}

std::vector<TableCacheKey> TablePayloadCache::keys() const {
  std::vector<TableCacheKey> keys;
  keys.reserve(entries_.size());
  for (const auto& [key, payload] : entries_) keys.push_back(key);
  return keys;
}

}  // namespace velkano::shell
