#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <functional>
#include <list>
#include <vector>

class QNetworkAccessManager;
class QNetworkDiskCache;
class QNetworkReply;

namespace velkano::ui::product_images {

inline constexpr qint64 PRODUCT_DISK_CACHE_LIMIT = 134217728;  // 128 MiB
inline constexpr qint64 PRODUCT_RAW_CACHE_LIMIT = 50331648;    // 48 MiB
// The largest picture: a download that grows past it is stopped and counts as failed.
inline constexpr qint64 PRODUCT_RAW_ITEM_LIMIT = 6291456;  // 6 MiB
// A download with no bytes moving for this long is stopped and counts as failed.
inline constexpr std::chrono::milliseconds PRODUCT_TRANSFER_TIMEOUT{4500};

// The downloads of product pictures: one network access manager with a disk cache that survives
// restarts ("product_images", 128 MiB), the downloaded bytes in memory (48 MiB, least recently
// used dropped first) and one request per address however many widgets wait for it.
//
// Only checked addresses of the numbered image hosts are fetched, and a redirect is followed only
// to another checked address. Certificates are always verified. A download that grows past
// 6 MiB is stopped; an answer that is not a picture is neither cached nor delivered, and one
// that a widget could not decode is taken out of both caches (forget()).
// Thread rule: interface thread only.
class ProductImageNetwork final : public QObject {
  Q_OBJECT
 public:
  // Gets the bytes (empty on any failure) of one address.
  using Delivery = std::function<void(const QString& url, const QByteArray& data)>;

  // The one instance, a child of the application object, made on first use.
  static ProductImageNetwork& instance();
  Q_DISABLE_COPY_MOVE(ProductImageNetwork)

  // Fetches `url` for `waiter` and calls `deliver` once, unless the waiter is destroyed first:
  // on the next loop turn from the byte cache, else when the one request for the address ends.
  void request(QObject* waiter, const QString& url, Delivery deliver);
  // Takes an address that did not decode out of the byte cache and the disk cache.
  void forget(const QString& url);

  // The authorities that vouch for the picture hosts besides the system's (a seam for a test
  // server's own authority); verification itself is never turned off.
  static void set_additional_authorities(QList<QSslCertificate> authorities);

  // The idle limit of the downloads started from now on (a seam for the time-limit tests).
  void set_transfer_timeout(std::chrono::milliseconds limit) { transfer_timeout_ = limit; }
  std::chrono::milliseconds transfer_timeout() const { return transfer_timeout_; }

  QNetworkAccessManager* manager();
  QNetworkDiskCache* disk_cache() const { return disk_cache_; }
  bool raw_cache_contains(const QString& url) const { return raw_where_.contains(url); }
  qint64 raw_cache_bytes() const { return raw_total_; }
  int raw_cache_count() const { return static_cast<int>(raw_order_.size()); }
  bool in_flight(const QString& url) const { return inflight_.contains(url); }
  // For tests of a restart: the disk cache stays, the bytes in memory go.
  void clear_raw_cache();

 private:
  explicit ProductImageNetwork(QObject* parent);

  struct Waiter {
    QPointer<QObject> object;
    Delivery deliver;
  };
  struct InFlight {
    QPointer<QNetworkReply> reply;
    std::vector<Waiter> waiters;
    bool oversized = false;
  };

  void start_request(const QString& url);
  void finish_request(const QString& url, QNetworkReply* reply);
  void raw_cache_put(const QString& url, const QByteArray& data);
  static void deliver_later(Waiter waiter, const QString& url, const QByteArray& data);

  QNetworkAccessManager* manager_ = nullptr;
  QNetworkDiskCache* disk_cache_ = nullptr;
  std::chrono::milliseconds transfer_timeout_ = PRODUCT_TRANSFER_TIMEOUT;
  QHash<QString, InFlight> inflight_;

  using RawOrder = std::list<std::pair<QString, QByteArray>>;  // least recently used first
  RawOrder raw_order_;
  QHash<QString, RawOrder::iterator> raw_where_;
  qint64 raw_total_ = 0;
};

// The folder of the disk cache: "product_images" under Qt's per-user cache location, else under
// LOCALAPPDATA (else APPDATA) / Velkano / cache.
QString product_image_disk_cache_dir();

}  // namespace velkano::ui::product_images
