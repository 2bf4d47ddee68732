/*
 * Keeps codes in a list ordered by storing time and finds them by comparing whole keys one after
 * another. A new day or a changed database signature gives a different key, so outdated entries
 * are no longer hit and age out from the front.
 */
#include "app/shell/client_code_cache.h"

namespace velkano::shell {

ClientCodeCacheKey make_client_code_key(const QString& db_uri, const QString& client_id, const QDate& today,
                                        const db::DatabaseSignature& signature) {
  return {db_uri, client_id, today.toString(QStringLiteral("yyyy-MM-dd")), signature};
}

// The returned pointer aims into the list; it dies when its entry is replaced, evicted or cleared.
const CachedClientCode* ClientCodeCache::find(const ClientCodeCacheKey& key) const {
  for (const auto& [stored, code] : entries_) {
    if (stored == key) return &code;
  }
  return nullptr;
}

void ClientCodeCache::store(const ClientCodeCacheKey& key, CachedClientCode code) {
  // Removing an equal key first keeps keys unique and moves a replaced entry to the newest end.
  entries_.remove_if([&key](const auto& entry) { return entry.first == key; });
  entries_.emplace_back(key, std::move(code));
  while (entries_.size() > kCapacity) entries_.pop_front();
}

std::optional<ClientCodeCacheKey> ClientCodeCache::oldest() const {
  if (entries_.empty()) return std::nullopt;
  return entries_.front().first;
}

}  // namespace velkano::shell
