#pragma once

#include "app/services/isolated_print.h"
#include "app/features/printing/lru_cache.h"
#include "app/integrations/backend/codes.h"

#include <QDate>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <any>
#include <array>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QFrame;
class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QTimer;

namespace velkano::runtime {
class PageDataTask;
}

namespace velkano::ui {
class OutlinedSearchLineEdit;
class RippleButton;
}  // namespace velkano::ui

namespace velkano::printing {

class PrintLoader;

// The preview of a code image: on a white canvas first when one is given (the code a square of
// the canvas's shorter side less 80, nearest-neighbour, centred), then scaled smoothly with its
// aspect ratio kept into target (fill) or into a square of the target's width. Any thread.
QImage label_preview_image(const QImage& rgb, QSize target, std::optional<QSize> canvas, bool fill);

// The sizes of the code boxes for a page width: (code box, image label).
std::pair<QSize, QSize> qr_box_sizes(int page_width);

// Seams of the page for tests and tools.
struct QrGeneratorPageOptions {
  // The server call (blocking, on a pool thread); default: generate_remote_label_rgb_payload.
  std::function<backend::LabelRgbPayload(const QString& kind, const QString& value)> generate;
  // The local date that client codes are cached under; default: today.
  std::function<QDate()> today;
  // The print worker's executable; default: the program's own.
  QString worker_program;
};

// The QR generator page: three panels (an item's SHK, a return box, a client) that ask the
// maker's server for a code image shortly after the typing stops, show a prepared preview, and
// copy the code image to the clipboard or print it through the isolated print worker. Each kind
// has at most one server call at a time; a newer value waits as the kind's one pending request;
// answers are kept in a cache of 24 (client codes for the day they were asked). Only an answer
// for the panel's latest value changes the panel.
// Thread rule: interface thread only; server calls and previews run on the global thread pool
// and report back here.
class QrGeneratorPage final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(QrGeneratorPage)

 public:
  using Options = QrGeneratorPageOptions;
  static constexpr int kCacheEntries = 24;
  static constexpr int kFadeMs = 180;

  enum class Kind { shk = 0, bt = 1, client = 2 };

  // One wanted code image.
  struct LabelRequest {
    Kind kind;
    QString key;
    QString value;
    QString message;
    QString encoded;
    quint64 seq = 0;
  };
  using RequestPtr = std::shared_ptr<LabelRequest>;

  struct CachedLabel {
    QImage image;
    QString encoded;
    QString message;
  };

  // A panel and the state of its kind.
  struct Panel {
    Kind kind;
    QString name;  // "shk", "bt", "client"
    QFrame* panel = nullptr;
    QLabel* title = nullptr;
    ui::OutlinedSearchLineEdit* input = nullptr;
    QFrame* qr_container = nullptr;
    QGraphicsOpacityEffect* opacity = nullptr;
    QPropertyAnimation* fade = nullptr;
    QLabel* qr_label = nullptr;
    ui::RippleButton* print_btn = nullptr;
    ui::RippleButton* copy_btn = nullptr;
    QLabel* status_label = nullptr;
    QTimer* timer = nullptr;
    bool fill_preview = true;
    std::optional<QSize> preview_canvas;

    QString latest_key;
    RequestPtr pending;
    std::shared_ptr<runtime::PageDataTask> active_task;
    RequestPtr active_request;
    QImage last_image;
  };

  explicit QrGeneratorPage(QWidget* main_window, Options options = {});
  ~QrGeneratorPage() override;

  void update_style();
  // Once, when the program ends: timers stopped, every report still to come ignored, a running
  // print cancelled (its child ended, no toast), the loader removed at once.
  void shutdown();

  // The panel actions (the input's timer or Enter) and the buttons.
  void _generate_action(Kind kind);
  void _copy_image_for(Kind kind);
  void _print_label_for(Kind kind);

  // ---- State, read by tests ------------------------------------------------------------------
  Panel& panel(Kind kind) { return panels_[static_cast<int>(kind)]; }
  const Panel& panel(Kind kind) const { return panels_[static_cast<int>(kind)]; }
  bool image_cached(const QString& key) const { return image_cache_.contains(key); }
  std::size_t image_cache_size() const { return image_cache_.size(); }
  std::size_t preview_cache_size() const { return preview_cache_.size(); }
  isolated_print::IsolatedLabelPrintJob* print_job() const { return print_task_; }
  PrintLoader* print_loader() const { return loader_; }
  // The cache key of a value typed into the kind's panel now.
  QString cache_key(Kind kind, const QString& digits) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void build();
  void build_panel(Panel& panel, const QString& id, const QString& title, const QString& hint, int max_length,
                   int delay_ms);
  void _invalidate_label_request(Panel& panel);
  void _request_label_generation(Kind kind, const QString& key, const QString& value);
  void _launch_label_generation(Kind kind);
  void _label_generation_finished(Kind kind, runtime::PageDataTask* task, const std::any& result,
                                  const std::exception_ptr& error);
  void _start_preview(const RequestPtr& request, const backend::LabelRgbPayload& payload);
  void _label_preview_ready(quint64 seq, const std::any& result, const std::exception_ptr& error);
  void _apply_generated_label(Panel& panel, const QImage& image, const QString& message, const QImage& prepared);
  void _set_panel_pixmap(Panel& panel, const QImage& image);
  void _clear_panel_result(Panel& panel, const QString& text);
  void _show_status(Panel& panel, const QString& text);
  void _resize_qr_boxes();
  void _label_print_finished(isolated_print::IsolatedLabelPrintJob* job, const QString& error);
  QString preview_key(const Panel& panel, const QImage& image) const;

  QPointer<QWidget> main_window_;
  Options options_;
  std::array<Panel, 3> panels_;
  quint64 _label_generation_seq = 0;
  struct PreviewJob {
    std::shared_ptr<runtime::PageDataTask> task;
    RequestPtr request;
  };
  std::map<quint64, PreviewJob> _label_preview_tasks;
  LruCache<QString, CachedLabel> image_cache_{kCacheEntries};
  LruCache<QString, QPixmap> preview_cache_{kCacheEntries};
  QPointer<isolated_print::IsolatedLabelPrintJob> print_task_;
  std::optional<Kind> print_kind_;
  PrintLoader* loader_ = nullptr;
  bool shut_down_ = false;
};

}  // namespace velkano::printing
