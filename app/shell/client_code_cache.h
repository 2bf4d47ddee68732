#pragma once

#include "app/data/db/signature.h"
#include "app/services/background/client_code.h"

#include <QDate>
#include <QString>

#include <cstddef>
#include <list>
#include <optional>
#include <utility>

// The per-day cache of client codes: a code is reused only on the same local day, for the same
// active database file and while RU Zadar has not written to it since.
namespace velkano::shell {

struct ClientCodeCacheKey {
  QString db_uri;  // DB_URI, the active read-only address
  QString client_id;
  QString local_date;  // "yyyy-MM-dd"
  db::DatabaseSignature signature;
  friend bool operator==(const ClientCodeCacheKey&, const ClientCodeCacheKey&) = default;
};

ClientCodeCacheKey make_client_code_key(const QString& db_uri, const QString& client_id, const QDate& today,
                                        const db::DatabaseSignature& signature);

struct CachedClientCode {
  QString code_text;
  QString message;
  background::ClientQrImage image;
};

// At most kCapacity entries in the order they were stored: a new or replaced entry becomes the
// newest, a hit does not reorder, and the oldest goes beyond the capacity.
// Thread rule: interface thread only.
class ClientCodeCache final {
 public:
  static constexpr std::size_t kCapacity = 128;

  const CachedClientCode* find(const ClientCodeCacheKey& key) const;
  void store(const ClientCodeCacheKey& key, CachedClientCode code);
  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }
  // The oldest entry's key, or no value.
  std::optional<ClientCodeCacheKey> oldest() const;

 private:
  std::list<std::pair<ClientCodeCacheKey, CachedClientCode>> entries_;
};

}  // namespace velkano::shell
