#pragma once

#include "app/ui/palette.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>

#include <optional>
#include <tuple>

class QTimer;
class QVariantAnimation;

namespace velkano::ui {

// An 80 x 80 spinner card: a blue arc turning 320 degrees a second; it can become a progress ring
// and morph into a check mark. Invisible until start(). Its 16 ms frame timer runs only while
// the indicator is shown, started and not complete, so an indicator that is laid out but never
// started costs nothing. Thread rule: interface thread only.
class MaterialLoadingIndicator : public QWidget {
  Q_OBJECT
 public:
  explicit MaterialLoadingIndicator(QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(MaterialLoadingIndicator)

  void start();
  void stop();
  // percent 0..100 as a progress ring; the first value applies at once, later ones animate
  // over 280 ms unless `animate` is false.
  void set_download_progress(double percent, bool animate = true);
  // The ring fills and turns into a check mark (380 ms), then the frame timer stops.
  void set_complete(bool animate = true);
  // Fades the whole indicator out over `duration_ms`; it stays shown and keeps spinning.
  void fade_out(int duration_ms = 220);

  int angle() const { return angle_; }
  qreal reveal_progress() const { return reveal_progress_; }
  std::optional<qreal> download_progress() const { return download_progress_; }
  bool complete() const { return complete_; }
  qreal complete_progress() const { return complete_progress_; }
  bool frame_timer_active() const;
  QVariantAnimation* reveal_animation() const { return reveal_animation_; }
  QVariantAnimation* complete_animation() const { return complete_animation_; }
  QVariantAnimation* download_animation() const { return download_animation_; }
  // The frame step: the angle from the clock, then a repaint.
  void frame_step();
  // Reads the theme's card and arc colours; start() and a change of the style sheet above the
  // indicator call it too.
  void update_style();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void start_frames_if_running();
  const QPixmap& card_pixmap();

  int angle_ = 0;
  QElapsedTimer elapsed_;
  QTimer* timer_ = nullptr;
  bool started_ = false;
  qreal reveal_progress_ = 0;
  std::optional<qreal> download_progress_;
  bool complete_ = false;
  qreal complete_progress_ = 0;
  QVariantAnimation* reveal_animation_ = nullptr;
  QVariantAnimation* complete_animation_ = nullptr;
  QVariantAnimation* download_animation_ = nullptr;
  Theme theme_ = Theme::dark;
  QColor card_border_, card_fill_, arc_color_;
  QPixmap card_cache_;
  std::tuple<int, int, qint64, Theme> card_cache_key_{-1, -1, 0, Theme::dark};
};

}  // namespace velkano::ui
