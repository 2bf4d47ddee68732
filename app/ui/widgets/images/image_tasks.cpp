/*
 * Moves slow picture work off the interface thread: index refreshes, source lookups and decodes
 * are queued on one pool made at first use. Each run() works under crash::run_guarded; apart from
 * the index refresh, it then emits its result through the task's signal holder. The two decode
 * functions read the size before the pixels, so that a large picture can be decoded small.
 */
#include "app/ui/widgets/images/image_tasks.h"

#include "app/services/crash_handler.h"
#include "app/services/frame_pacing.h"
#include "app/ui/widgets/images/image_sources.h"
#include "app/ui/widgets/images/local_path.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

namespace velkano::ui::product_images {

namespace {

// For an 88x112 target the limits are 101.2 and 128.8, so 101x200 is low quality and 102x129 is
// not.
constexpr double kLowQualityFactor = 1.15;

void prepare(QImageReader& reader) {
  reader.setAutoTransform(true);
  // The format is found from the bytes, so a wrong file suffix does not stop a decode.
  reader.setDecideFormatFromContent(true);
  reader.setQuality(100);
}

}  // namespace

QThreadPool* shared_product_image_thread_pool() {
  // The application object owns the pool; QPointer turns null when it is deleted, so no dangling
  // pointer is returned.
  static QPointer<QThreadPool> pool;
  if (pool == nullptr) {
    pool = new QThreadPool(QCoreApplication::instance());
    pool->setMaxThreadCount(frame_pacing::recommended_image_workers());
    pool->setExpiryTimeout(-1);
  }
  return pool;
}

void start_image_task(QRunnable* task, int priority) {
  task->setAutoDelete(true);
  shared_product_image_thread_pool()->start(task, priority);
}

void prewarm_product_image_cache() { start_image_task(new ProductCacheWarmTask, WARM_PRIORITY); }

void queue_index_refresh() {
  // Called from the interface thread's look; the pool is made there too.
  start_image_task(new ProductCacheWarmTask, WARM_PRIORITY);
}

LocalDecode decode_local_product_image(const QString& path, QSize target) {
  LocalDecode result;
  if (!is_local_file_path(path)) return result;
  QImageReader reader(path);
  prepare(reader);
  const QSize source = reader.size();
  if (source.isValid()) {
    result.low_quality =
        source.width() < kLowQualityFactor * target.width() || source.height() < kLowQualityFactor * target.height();
    // Must precede read(). A 600x800 source for 88x112 is decoded at 88x117, covering the target
    // with its proportions kept.
    if (target.isValid()) reader.setScaledSize(source.scaled(target, Qt::KeepAspectRatioByExpanding));
  }
  result.image = reader.read();
  return result;
}

QImage decode_downloaded_product_image(const QByteArray& data, QSize target) {
  // QBuffer needs a non-const array, which must outlive the reader.
  QByteArray bytes = data;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer);
  prepare(reader);
  const QSize source = reader.size();
  QSize final_size = target;
  if (source.isValid() && target.isValid()) {
    final_size = source.scaled(target, Qt::KeepAspectRatioByExpanding);
    // With 600x800 and an 88x112 target, final_size is 88x117; 600 exceeds 176, so the decode is
    // at 176x234 and the smooth scaling below halves it. A 150x200 source stays under both limits
    // and is decoded whole.
    if (source.width() > 2 * final_size.width() || source.height() > 2 * final_size.height()) {
      reader.setScaledSize(source.scaled(final_size * 2, Qt::KeepAspectRatioByExpanding));
    }
  }
  QImage image = reader.read();
  if (!image.isNull() && target.isValid() && image.size() != final_size) {
    image = image.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  }
  return image;
}

void ProductCacheWarmTask::run() {
  crash::run_guarded([] { refresh_product_image_cache(true); }, "product image index");
}

void ProductImageSourceTask::run() {
  crash::run_guarded(
      [this] {
        const ProductImageSources sources = product_image_sources(vendor_code_);
        emit holder_->loaded(sources.local_path, sources.urls);
      },
      "product image sources");
}

void LocalProductImageTask::run() {
  crash::run_guarded(
      [this] {
        const LocalDecode decoded = decode_local_product_image(path_, target_);
        emit holder_->loaded(decoded.image, decoded.low_quality);
      },
      "product image decode");
}

void ProductImageDecodeTask::run() {
  crash::run_guarded([this] { emit holder_->loaded(decode_downloaded_product_image(data_, target_)); },
                     "product image decode");
}

}  // namespace velkano::ui::product_images
