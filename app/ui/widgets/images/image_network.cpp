/*
 * Gets product pictures for widgets from the bytes in memory, from a download already running for
 * the address, or from a new one. request() picks among these, start_request() wires a reply with
 * its redirect, size and idle rules, and finish_request() checks the bytes, caches them and calls
 * the waiters. Refused, stopped and failed downloads all reach finish_request() through the
 * reply's finished signal and are delivered as empty bytes. raw_order_, raw_where_ and raw_total_
 * describe one cache and must change together. No lock guards this state, so it belongs to the
 * interface thread.
 */
#include "app/ui/widgets/images/image_network.h"

#include "app/ui/widgets/images/image_hosts.h"
#include "app/ui/widgets/images/image_sources.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTimer>

namespace velkano::ui::product_images {

namespace {

QList<QSslCertificate>& additional_authorities() {
  static QList<QSslCertificate> authorities;
  return authorities;
}

// True when the bytes start like a picture format that an image plugin reads; an error page
// answered with status 200 is not one.
bool looks_like_picture(const QByteArray& data) {
  // QBuffer wants a non-const array; the copy shares its bytes with `data`, and read-only access
  // keeps it that way.
  QByteArray copy = data;
  QBuffer buffer(&copy);
  if (!buffer.open(QIODevice::ReadOnly)) return false;
  // Looks at the content without decoding it, so a damaged picture can still pass; forget() exists
  // for that case.
  return !QImageReader::imageFormat(&buffer).isEmpty();
}

}  // namespace

QString product_image_disk_cache_dir() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  if (base.isEmpty()) {
    QString root = qEnvironmentVariable("LOCALAPPDATA");
    if (root.isEmpty()) root = qEnvironmentVariable("APPDATA");
    base = root.isEmpty() ? QStringLiteral("Velkano/cache") : QDir(root).filePath(QStringLiteral("Velkano/cache"));
  }
  return QDir(base).filePath(QStringLiteral("product_images"));
}

ProductImageNetwork::ProductImageNetwork(QObject* parent) : QObject(parent) {}

ProductImageNetwork& ProductImageNetwork::instance() {
  // The application object deletes its children, which sets the QPointer to null; a later call
  // then makes a new instance instead of using a dangling pointer.
  static QPointer<ProductImageNetwork> network;
  if (network == nullptr) network = new ProductImageNetwork(QCoreApplication::instance());
  return *network;
}

void ProductImageNetwork::set_additional_authorities(QList<QSslCertificate> authorities) {
  // Replaces the whole list. start_request() reads it for each new download, so those already
  // running keep their settings.
  additional_authorities() = std::move(authorities);
}

QNetworkAccessManager* ProductImageNetwork::manager() {
  if (manager_ != nullptr) return manager_;
  manager_ = new QNetworkAccessManager(this);
  const QString dir = product_image_disk_cache_dir();
  if (QDir().mkpath(dir)) {
    disk_cache_ = new QNetworkDiskCache(manager_);
    disk_cache_->setCacheDirectory(dir);
    disk_cache_->setMaximumCacheSize(PRODUCT_DISK_CACHE_LIMIT);
    manager_->setCache(disk_cache_);
  }  // else the manager works without a disk cache
  return manager_;
}

// Waits one loop turn so that a waiter is not called back from inside its own request(). With the
// waiter as timer context, its destruction cancels the delivery.
void ProductImageNetwork::deliver_later(Waiter waiter, const QString& url, const QByteArray& data) {
  QObject* context = waiter.object.data();
  if (context == nullptr) return;
  QTimer::singleShot(0, context, [waiter = std::move(waiter), url, data] {
    if (waiter.object != nullptr && waiter.deliver) waiter.deliver(url, data);
  });
}

void ProductImageNetwork::request(QObject* waiter, const QString& url, Delivery deliver) {
  Waiter entry{waiter, std::move(deliver)};
  if (!product_image_hosts()->is_checked_address(url)) {
    deliver_later(std::move(entry), url, {});
    return;
  }
  if (const auto hit = raw_where_.find(url); hit != raw_where_.end()) {
    // splice() moves the node without invalidating its iterator, so raw_where_ stays correct while
    // the entry becomes the most recently used.
    raw_order_.splice(raw_order_.end(), raw_order_, hit.value());
    deliver_later(std::move(entry), url, hit.value()->second);
    return;
  }
  if (const auto running = inflight_.find(url); running != inflight_.end()) {
    running->waiters.push_back(std::move(entry));
    return;
  }
  // The entry must hold its waiter before the download starts, because finish_request() serves
  // just the waiters found there.
  inflight_[url].waiters.push_back(std::move(entry));
  start_request(url);
}

void ProductImageNetwork::start_request(const QString& url) {
  QNetworkRequest request{QUrl(url, QUrl::StrictMode)};
  request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Velkano"));
  request.setRawHeader("Accept", "image/avif,image/webp,image/*,*/*;q=0.8");
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
  request.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, true);
  // Redirects are looked at one by one: only another checked picture address is followed.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  if (!additional_authorities().isEmpty()) {
    // Starts from the default configuration, so the extra authorities are added to the system's
    // instead of replacing them.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(additional_authorities());
    request.setSslConfiguration(tls);
  }

  QNetworkReply* reply = manager()->get(request);
  inflight_[url].reply = reply;
  connect(reply, &QNetworkReply::redirected, this, [reply](const QUrl& target) {
    if (product_image_hosts()->is_checked_address(target.toString(QUrl::FullyEncoded))) {
      emit reply->redirectAllowed();
    } else {
      // Aborting emits finished, so the waiters still get their empty answer.
      reply->abort();
    }
  });
  const auto stop_when_oversized = [this, url, reply](qint64 size) {
    if (size <= PRODUCT_RAW_ITEM_LIMIT) return;
    if (const auto running = inflight_.find(url); running != inflight_.end() && running->reply == reply) {
      // Set before abort(), whose finished signal makes finish_request() take the entry out of
      // inflight_.
      running->oversized = true;
    }
    reply->abort();
  };
  connect(reply, &QNetworkReply::metaDataChanged, this, [reply, stop_when_oversized] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid()) stop_when_oversized(length.toLongLong());
  });
  // `total` is -1 when the server states no length; the larger of the two values then is the count
  // received so far.
  connect(reply, &QNetworkReply::downloadProgress, this,
          [stop_when_oversized](qint64 received, qint64 total) { stop_when_oversized(std::max(received, total)); });
  connect(reply, &QNetworkReply::finished, this, [this, url, reply] { finish_request(url, reply); });

  // The idle limit on a precise timer: Qt's own transfer time-out runs on a coarse one, which may
  // stop a download up to 5 % before the limit.
  auto* idle = new QTimer(reply);
  // One shot, restarted by each sign of activity below: at 4500 ms, a download with bytes every 4
  // s goes on, however long it takes in all. The timer is a child of the reply and goes with it.
  idle->setSingleShot(true);
  idle->setTimerType(Qt::PreciseTimer);
  idle->setInterval(transfer_timeout_);
  connect(idle, &QTimer::timeout, reply, &QNetworkReply::abort);
  const auto restart = [idle] { idle->start(); };
  connect(reply, &QNetworkReply::metaDataChanged, idle, restart);
  connect(reply, &QNetworkReply::downloadProgress, idle, restart);
  connect(reply, &QNetworkReply::redirected, idle, restart);
  // Bytes going out count as much as bytes coming in: the handshake and the request itself.
  connect(reply, &QNetworkReply::encrypted, idle, restart);
  connect(reply, &QNetworkReply::requestSent, idle, restart);
  connect(reply, &QNetworkReply::finished, idle, &QTimer::stop);
  // Started at once, so that looking up the host and connecting are limited too, before any signal
  // has come.
  idle->start();
}

void ProductImageNetwork::finish_request(const QString& url, QNetworkReply* reply) {
  // Deferred because this runs inside a signal of the reply itself.
  reply->deleteLater();
  const auto running = inflight_.find(url);
  if (running == inflight_.end() || running->reply != reply) return;
  // Taken out before any callback runs: a waiter may call request() again, which must not join a
  // finished download or change the hash under a live iterator.
  InFlight done = std::move(running.value());
  inflight_.erase(running);

  QByteArray data;
  if (reply->error() == QNetworkReply::NoError && !done.oversized) data = reply->readAll();
  if (data.size() > PRODUCT_RAW_ITEM_LIMIT) data.clear();
  if (!data.isEmpty() && !looks_like_picture(data)) {
    data.clear();
    // The manager may have stored the answer on disk, and PreferCache would serve it again on the
    // next request.
    if (disk_cache_ != nullptr) disk_cache_->remove(QUrl(url, QUrl::StrictMode));
  }
  // Cached before delivery, so that a waiter calling forget() from its callback finds the entry to
  // remove.
  if (!data.isEmpty()) raw_cache_put(url, data);
  for (const Waiter& waiter : done.waiters) {
    // Tested for each waiter in turn, since an earlier callback may have destroyed a later one.
    if (waiter.object != nullptr && waiter.deliver) waiter.deliver(url, data);
  }
}

void ProductImageNetwork::raw_cache_put(const QString& url, const QByteArray& data) {
  if (data.isEmpty() || data.size() > PRODUCT_RAW_ITEM_LIMIT) return;
  if (const auto old = raw_where_.find(url); old != raw_where_.end()) {
    raw_total_ -= old.value()->second.size();
    raw_order_.erase(old.value());
    raw_where_.erase(old);
  }
  raw_order_.emplace_back(url, data);
  raw_where_.insert(url, std::prev(raw_order_.end()));
  raw_total_ += data.size();
  // Drops from the least recently used end: at 47 MiB, adding 5 MiB makes 52, so entries go until
  // at most 48 remain. The new entry is last and at most 6 MiB, so it stays.
  while (raw_total_ > PRODUCT_RAW_CACHE_LIMIT && !raw_order_.empty()) {
    raw_total_ -= raw_order_.front().second.size();
    raw_where_.remove(raw_order_.front().first);
    raw_order_.pop_front();
  }
}

void ProductImageNetwork::forget(const QString& url) {
  if (const auto old = raw_where_.find(url); old != raw_where_.end()) {
    raw_total_ -= old.value()->second.size();
    raw_order_.erase(old.value());
    raw_where_.erase(old);
  }
  // Null until manager() has run, and also when the cache folder could not be made.
  if (disk_cache_ != nullptr) disk_cache_->remove(QUrl(url, QUrl::StrictMode));
}

void ProductImageNetwork::clear_raw_cache() {
  raw_where_.clear();
  raw_order_.clear();
  raw_total_ = 0;
}

}  // namespace velkano::ui::product_images
