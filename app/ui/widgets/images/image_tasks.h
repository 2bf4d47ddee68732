#pragma once

#include <QImage>
#include <QObject>
#include <QRunnable>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

class QThreadPool;

// The product pictures' own thread pool and its tasks: index refreshes, source lookups and every
// decode run there, never on the interface thread. A task that reports carries a signal holder,
// a QObject made with the task on the interface thread, so that its signal reaches a receiver on
// the interface thread as a queued call; the receiver may disconnect it at any time (a closing
// dialog does), after which a late result is dropped.
namespace velkano::ui::product_images {

// Priorities: decodes outrank source lookups, and index warm-ups wait behind both.
inline constexpr int WARM_PRIORITY = -1;
inline constexpr int SOURCE_PRIORITY = 0;
inline constexpr int DECODE_PRIORITY = 2;

// A QThreadPool of its own, child of the application object, made on first use (interface thread)
// with recommended_image_workers() threads that never expire.
QThreadPool* shared_product_image_thread_pool();
// Queues an auto-deleted task on the image pool (interface thread).
void start_image_task(QRunnable* task, int priority = 0);

// Queues the parse of RU Zadar's image index at the lowest priority and returns at once.
void prewarm_product_image_cache();
// Queues a forced index refresh (a look at a changed file from the interface thread).
void queue_index_refresh();

// ---- Decoding (any thread) ----------------------------------------------------------------------

struct LocalDecode {
  QImage image;  // null when the file does not decode (or is not a local file)
  bool low_quality = false;
};
// RU Zadar's copy, decoded straight at the size that covers `target`. It is low quality when its
// width is below 1.15 x the target width or its height below 1.15 x the target height; a picture
// whose size cannot be read is decoded at its own size and counts as good enough.
LocalDecode decode_local_product_image(const QString& path, QSize target);
// A download, decoded at no more than twice the size that covers `target`, then scaled smoothly
// to cover it. Null when it does not decode.
QImage decode_downloaded_product_image(const QByteArray& data, QSize target);

// ---- Tasks --------------------------------------------------------------------------------------

class ProductImageSourceSignals final : public QObject {
  Q_OBJECT
 signals:
  void loaded(const QString& local_path, const QStringList& urls);
};

class LocalProductImageSignals final : public QObject {
  Q_OBJECT
 signals:
  void loaded(const QImage& image, bool low_quality);
};

class ProductImageDecodeSignals final : public QObject {
  Q_OBJECT
 signals:
  void loaded(const QImage& image);
};

// A forced index refresh.
class ProductCacheWarmTask final : public QRunnable {
 public:
  void run() override;
};

// Base of the reporting tasks. The holder is shared by the task and its receiver and deleted
// (later, on the interface thread) when both have let go: the receiver keeps it until the result
// has arrived or it stops waiting, so the holder never goes before its queued result.
template <typename Holder>
class ReportingImageTask : public QRunnable {
 public:
  ReportingImageTask() : holder_(new Holder, [](Holder* holder) { holder->deleteLater(); }) {}
  Q_DISABLE_COPY_MOVE(ReportingImageTask)
  // The holder, for connecting before the task is queued.
  const std::shared_ptr<Holder>& signal_holder() const { return holder_; }

 protected:
  std::shared_ptr<Holder> holder_;
};

class ProductImageSourceTask final : public ReportingImageTask<ProductImageSourceSignals> {
 public:
  explicit ProductImageSourceTask(QString vendor_code) : vendor_code_(std::move(vendor_code)) {}
  void run() override;

 private:
  QString vendor_code_;
};

class LocalProductImageTask final : public ReportingImageTask<LocalProductImageSignals> {
 public:
  LocalProductImageTask(QString path, QSize target) : path_(std::move(path)), target_(target) {}
  void run() override;

 private:
  QString path_;
  QSize target_;
};

class ProductImageDecodeTask final : public ReportingImageTask<ProductImageDecodeSignals> {
 public:
  // The bytes are copied: the task never shares a buffer with the interface thread.
  ProductImageDecodeTask(const QByteArray& data, QSize target)
      : data_(data.constData(), data.size()), target_(target) {}
  void run() override;

 private:
  QByteArray data_;
  QSize target_;
};

}  // namespace velkano::ui::product_images
