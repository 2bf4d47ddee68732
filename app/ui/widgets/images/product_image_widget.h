#pragma once

#include "app/ui/palette.h"
#include "app/ui/window_hooks.h"

#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class QVariantAnimation;

namespace velkano::ui {

namespace product_images {
class ProductImageSourceSignals;
class LocalProductImageSignals;
class ProductImageDecodeSignals;
}  // namespace product_images

// The picture of one product in a fixed-size rounded frame, for a WB article number. Nothing is
// looked up or fetched before the first show; then RU Zadar's saved copy and the marketplace's
// image hosts are tried one after another, one address at a time, until a picture decodes.
// Decoding runs on the pictures' pool; a picture fades in over 320 ms, and a placeholder (a small
// framed landscape) stands until one is shown or when every source failed. A failed load is never
// retried. Pictures shown are kept, scaled, in a process-wide cache (256 entries by article and
// size), so a dialog opened again shows its pictures at once.
//
// cancel_async_work() (called by the dialog frame before the dialog goes) detaches the widget from
// the work still running for it; a download still completes for others and fills the caches.
// Thread rule: interface thread only.
class ProductImageWidget final : public QWidget, public AsyncWorkOwner {
  Q_OBJECT
 public:
  static constexpr QSize DEFAULT_SIZE{88, 112};

  explicit ProductImageWidget(const QString& vendor_code, QWidget* parent = nullptr,
                              std::optional<QSize> image_size = std::nullopt);
  Q_DISABLE_COPY_MOVE(ProductImageWidget)

  void cancel_async_work() override;
  // Reads the theme's colours again; a change of the style sheet above the widget calls it too.
  void update_style();

  // How the product picture service hands over the bytes fetched for this widget (empty on failure).
  void shared_network_finished(const QString& url, const QByteArray& data);

  // State, for the owner's and the tests' eyes.
  const QString& vendor_code() const { return vendor_code_; }
  bool has_picture() const { return !pixmap_.isNull(); }
  const QPixmap& scaled_pixmap() const { return scaled_pixmap_; }
  qreal reveal() const { return reveal_; }
  QVariantAnimation* reveal_animation() const { return reveal_anim_; }
  bool load_started() const { return load_started_; }
  bool disposed() const { return disposed_; }
  const QStringList& pending_urls() const { return pending_urls_; }
  const std::optional<QString>& active_url() const { return active_url_; }
  // True while a task's result is awaited.
  bool waiting_for_task() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void begin_load();
  void on_sources(const QString& local_path, const QStringList& urls);
  void on_local_image(const QImage& image, bool low_quality);
  void next_address();
  void on_decoded(const QString& url, const QImage& image);
  bool show_picture(const QPixmap& picture);
  void paint_placeholder(QPainter& painter) const;

  Palette::ProductImage colors_;
  QString source_vendor_code_;
  QString vendor_code_;  // digits only
  QPixmap pixmap_;
  QPixmap scaled_pixmap_;
  qreal reveal_ = 0.0;
  QVariantAnimation* reveal_anim_ = nullptr;
  QStringList pending_urls_;
  std::optional<QString> active_url_;
  // The signal holders of the tasks whose results are awaited.
  std::shared_ptr<product_images::ProductImageSourceSignals> source_task_;
  std::shared_ptr<product_images::LocalProductImageSignals> local_image_task_;
  std::shared_ptr<product_images::ProductImageDecodeSignals> decode_task_;
  bool load_started_ = false;
  QPixmap cached_pixmap_;  // from the scaled-picture cache, used once by the first load
  bool disposed_ = false;
};

// The process-wide cache of painted pictures: (article digits, width, height) -> picture, at most
// 256 entries, least recently used dropped first. Interface thread only.
inline constexpr int PRODUCT_PIXMAP_CACHE_LIMIT = 256;
int product_scaled_pixmap_cache_size();
bool product_scaled_pixmap_cached(const QString& digits, QSize size);
void clear_product_scaled_pixmap_cache();

}  // namespace velkano::ui
