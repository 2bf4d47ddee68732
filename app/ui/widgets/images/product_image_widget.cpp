/*
 * Shows one product picture, loading it as a chain of steps on the interface thread. The first
 * show leads to begin_load(), which uses a cached picture or obtains the sources; on_sources()
 * then tries the local copy, and next_address() asks for one address at a time. A failed step
 * moves on to the next address, and a picture that decodes goes through show_picture(), which
 * scales, caches and fades it in. The members for awaited tasks and the active address mark the
 * step in progress, and disposed_ makes late results harmless to the widget's state.
 */
#include "app/ui/widgets/images/product_image_widget.h"

#include "app/ui/motion.h"
#include "app/ui/palette.h"
#include "app/ui/styles.h"
#include "app/ui/widgets/images/image_network.h"
#include "app/ui/widgets/images/image_sources.h"
#include "app/ui/widgets/images/image_tasks.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <list>
#include <map>
#include <tuple>

namespace velkano::ui {

namespace {

namespace pi = product_images;

constexpr int kRevealMs = 320;
constexpr double kLowQualityFactor = 1.15;

// ---- The scaled-picture cache -------------------------------------------------------------------

using CacheKey = std::tuple<QString, int, int>;

// The map points into the list, so the two must change together. List iterators stay valid when
// other entries are moved or erased.
struct PixmapCache {
  std::list<std::pair<CacheKey, QPixmap>> order;  // least recently used first
  std::map<CacheKey, std::list<std::pair<CacheKey, QPixmap>>::iterator> where;
};

PixmapCache& pixmap_cache() {
  static PixmapCache cache;
  return cache;
}

CacheKey key_of(const QString& digits, QSize size) { return {digits, size.width(), size.height()}; }

// The entry stays in the cache: a copy is returned and the entry becomes the most recently used. A
// miss gives a null pixmap.
QPixmap cache_take(const CacheKey& key) {
  PixmapCache& cache = pixmap_cache();
  const auto found = cache.where.find(key);
  if (found == cache.where.end()) return {};
  // Splicing moves the node itself, so the iterator stored in the map remains valid.
  cache.order.splice(cache.order.end(), cache.order, found->second);
  return found->second->second;
}

void cache_put(const CacheKey& key, const QPixmap& pixmap) {
  PixmapCache& cache = pixmap_cache();
  // The old node goes first. Left behind, it would later reach the front, and its eviction would
  // erase the map entry of the newer node.
  if (const auto found = cache.where.find(key); found != cache.where.end()) {
    cache.order.erase(found->second);
    cache.where.erase(found);
  }
  cache.order.emplace_back(key, pixmap);
  cache.where[key] = std::prev(cache.order.end());
  while (static_cast<int>(cache.order.size()) > PRODUCT_PIXMAP_CACHE_LIMIT) {
    // The map entry is erased before the node, because the key is read from that node.
    cache.where.erase(cache.order.front().first);
    cache.order.pop_front();
  }
}

}  // namespace

int product_scaled_pixmap_cache_size() { return static_cast<int>(pixmap_cache().order.size()); }

// Unlike cache_take(), this leaves the order of use unchanged.
bool product_scaled_pixmap_cached(const QString& digits, QSize size) {
  return pixmap_cache().where.count(key_of(digits, size)) > 0;
}

void clear_product_scaled_pixmap_cache() {
  pixmap_cache().where.clear();
  pixmap_cache().order.clear();
}

// ---- The widget ---------------------------------------------------------------------------------

ProductImageWidget::ProductImageWidget(const QString& vendor_code, QWidget* parent, std::optional<QSize> image_size)
    : QWidget(parent), source_vendor_code_(vendor_code), vendor_code_(pi::vendor_digits(vendor_code)) {
  // The size must be fixed before the cache lookup below, which uses it as part of the key.
  setFixedSize(image_size.value_or(DEFAULT_SIZE));
  reveal_anim_ = new QVariantAnimation(this);
  set_animation(reveal_anim_, 0.0, 1.0, kRevealMs, QEasingCurve::OutCubic);
  connect(reveal_anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    reveal_ = value.toReal();
    update();
  });
  // The picture is held here until the first load shows it. A code without digits is not looked
  // up, as such codes would share one key.
  if (!vendor_code_.isEmpty()) cached_pixmap_ = cache_take(key_of(vendor_code_, size()));
  update_style();
}

void ProductImageWidget::update_style() {
  colors_ = theme_palette(current_theme()).image;
  update();
}

void ProductImageWidget::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::StyleChange) update_style();
}

// A download in progress does not count here; active_url_ stands for that.
bool ProductImageWidget::waiting_for_task() const {
  return source_task_ != nullptr || local_image_task_ != nullptr || decode_task_ != nullptr;
}

void ProductImageWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (load_started_ || disposed_) return;
  // Set before the load runs, so hiding and showing the widget again does not start a second one.
  load_started_ = true;
  // The load starts from the event loop, after the show event has been handled. With the widget as
  // context, the call is dropped if the widget is destroyed first.
  QTimer::singleShot(0, this, [this] { begin_load(); });
}

void ProductImageWidget::begin_load() {
  if (disposed_) return;
  // The member is emptied here, so the held picture is used once.
  const QPixmap held = std::exchange(cached_pixmap_, QPixmap());
  if (!held.isNull()) {
    show_picture(held);
    return;
  }
  if (vendor_code_.isEmpty()) return;  // nothing to look up: the placeholder stays
  // A ready index answers at once on this thread. Otherwise the lookup may have to parse the file,
  // so it goes to the pool.
  if (pi::product_image_cache_ready()) {
    const pi::ProductImageSources sources = pi::product_image_sources_now(source_vendor_code_);
    on_sources(sources.local_path, sources.urls);
    return;
  }
  auto* task = new pi::ProductImageSourceTask(source_vendor_code_);
  // The holder is kept and connected before the task is queued: the pool may run the task and
  // delete it at once, so the task pointer must not be used after start_image_task().
  source_task_ = task->signal_holder();
  connect(source_task_.get(), &pi::ProductImageSourceSignals::loaded, this,
          [this](const QString& local_path, const QStringList& urls) { on_sources(local_path, urls); });
  pi::start_image_task(task, pi::SOURCE_PRIORITY);
}

void ProductImageWidget::on_sources(const QString& local_path, const QStringList& urls) {
  if (disposed_) return;
  source_task_ = nullptr;
  // The addresses are kept even when there is a local copy, as the fallback if it fails or proves
  // too small.
  pending_urls_ = urls;
  if (local_path.isEmpty()) {
    next_address();
    return;
  }
  auto* task = new pi::LocalProductImageTask(local_path, size());
  local_image_task_ = task->signal_holder();
  connect(local_image_task_.get(), &pi::LocalProductImageSignals::loaded, this,
          [this](const QImage& image, bool low_quality) { on_local_image(image, low_quality); });
  pi::start_image_task(task, pi::DECODE_PRIORITY);
}

void ProductImageWidget::on_local_image(const QImage& image, bool low_quality) {
  if (disposed_) return;
  local_image_task_ = nullptr;
  const bool shown = !image.isNull() && show_picture(QPixmap::fromImage(image));
  // A small copy stays on screen while the hosts are asked for a better one.
  if (!shown || low_quality) next_address();
}

void ProductImageWidget::next_address() {
  // An address still in progress blocks the next one, which keeps the requests one at a time.
  if (disposed_ || active_url_ || pending_urls_.isEmpty()) return;
  // Set before the request is made, since shared_network_finished() accepts bytes only for the
  // active address.
  active_url_ = pending_urls_.takeFirst();
  pi::ProductImageNetwork::instance().request(
      this, *active_url_, [this](const QString& url, const QByteArray& data) { shared_network_finished(url, data); });
}

void ProductImageWidget::shared_network_finished(const QString& url, const QByteArray& data) {
  // Drops an answer that comes after cancelling or for an address no longer awaited.
  if (disposed_ || !active_url_ || *active_url_ != url) return;
  // Must be cleared before next_address(), which would otherwise return without trying the next
  // one.
  active_url_.reset();
  if (data.isEmpty()) {
    next_address();
    return;
  }
  auto* task = new pi::ProductImageDecodeTask(data, size());
  decode_task_ = task->signal_holder();
  // The address travels with the callback because active_url_ is already empty by the time the
  // decode ends, and on_decoded() needs it to forget bad bytes.
  connect(decode_task_.get(), &pi::ProductImageDecodeSignals::loaded, this,
          [this, url](const QImage& image) { on_decoded(url, image); });
  pi::start_image_task(task, pi::DECODE_PRIORITY);
}

void ProductImageWidget::on_decoded(const QString& url, const QImage& image) {
  if (disposed_) return;
  decode_task_ = nullptr;
  if (!image.isNull() && show_picture(QPixmap::fromImage(image))) {
    pending_urls_.clear();  // the load is finished
    return;
  }
  // Bytes that no decoder reads are not kept to be served again.
  pi::ProductImageNetwork::instance().forget(url);
  next_address();
}

// Returns false for a null picture and leaves the current one in place, so the callers can go on
// to the next address.
bool ProductImageWidget::show_picture(const QPixmap& picture) {
  if (picture.isNull()) return false;
  pixmap_ = picture;
  // The scaled picture covers the widget and may exceed it on one side: 600x800 in 88x112 becomes
  // 88x117. paintEvent() crops the excess.
  scaled_pixmap_ = picture.size() == size()
                       ? picture
                       : picture.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  // A picture that came from the cache is stored again too, which replaces its entry and makes it
  // the newest.
  if (!vendor_code_.isEmpty()) cache_put(key_of(vendor_code_, size()), scaled_pixmap_);
  run_animation(reveal_anim_, 0.0, 1.0, kRevealMs, QEasingCurve::OutCubic);
  update();
  return true;
}

void ProductImageWidget::cancel_async_work() {
  if (disposed_) return;
  // Set first, so a second call does nothing and the load steps return early, even for a result
  // whose delivery was already queued.
  disposed_ = true;
  pending_urls_.clear();
  active_url_.reset();
  reveal_anim_->stop();
  // Removes just this widget's connections to the holder, and must come before the holder is
  // released below.
  if (source_task_ != nullptr) disconnect(source_task_.get(), nullptr, this, nullptr);
  if (local_image_task_ != nullptr) disconnect(local_image_task_.get(), nullptr, this, nullptr);
  if (decode_task_ != nullptr) disconnect(decode_task_.get(), nullptr, this, nullptr);
  source_task_ = nullptr;
  local_image_task_ = nullptr;
  decode_task_ = nullptr;
  update();
}

void ProductImageWidget::paintEvent(QPaintEvent*) {
  if (disposed_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset keeps the one-pixel outline inside the widget: 88x112 gives a frame of
  // 87x111 starting at (0.5, 0.5).
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(colors_.frame_border, 1));
  painter.setBrush(colors_.frame_fill);
  painter.drawRoundedRect(frame, 10, 10);

  // The placeholder is drawn before the clip and opacity are set, so it does not fade with
  // reveal_.
  if (scaled_pixmap_.isNull()) {
    paint_placeholder(painter);
    return;
  }
  QPainterPath clip;
  clip.addRoundedRect(frame, 10, 10);
  painter.setClipPath(clip);
  // Set after the frame is drawn, so the fade applies to the picture alone.
  painter.setOpacity(reveal_);
  const int w = width();
  const int h = height();
  // Centres the crop. For 88x117 in 88x112, left is 0 and top is 5 / 2 = 2, so two rows are cut
  // above and three below. The source rectangle has the widget's size, so nothing is scaled again
  // here.
  const int left = std::max(0, (scaled_pixmap_.width() - w) / 2);
  const int top = std::max(0, (scaled_pixmap_.height() - h) / 2);
  painter.drawPixmap(rect(), scaled_pixmap_, QRect(left, top, w, h));
}

void ProductImageWidget::paint_placeholder(QPainter& painter) const {
  QPen pen(colors_.placeholder, 1.8);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // Centres a 30x24 drawing. In an 88x112 widget it spans (29, 44) to (59, 68).
  const qreal left = width() / 2.0 - 15;
  const qreal top = height() / 2.0 - 12;
  const qreal right = left + 30;
  const qreal bottom = top + 24;
  painter.drawRoundedRect(QRectF(left, top, 30, 24), 3, 3);
  painter.drawEllipse(QPointF(left + 9, top + 8), 2.5, 2.5);
  // The points are offsets from the box edges, so the line moves with it; at 88x112 they are (33,
  // 64), (41, 57), (47, 60) and (55, 64).
  const QPointF hill[] = {
      {left + 4, bottom - 4}, {left + 12, top + 13}, {left + 18, bottom - 8}, {right - 4, bottom - 4}};
  painter.drawPolyline(hill, 4);
}

}  // namespace velkano::ui
