#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QVariantAnimation>
#include <QtGlobal>

#include <functional>
#include <tuple>

class QPainter;
class QWidget;

namespace velkano::ui {

// The press feedback of every clickable control: a translucent disc that opens at the point of a
// left press, grows while the button is held and fades after the release, clipped to the host's
// shape. A release never freezes the disc: the growth left runs on for 180-680 ms and the fade
// waits 80-260 ms after the release, then takes 620 ms.
//
// The engine is an object its host owns: the host forwards its left presses and releases and
// calls draw_ripple() from its paint handler. The animations and the release timer are children
// of the target widget (the host, or the view of an item delegate), which is repainted.
// Thread rule: interface thread only.
class RippleMixin final {
 public:
  // Milliseconds on a monotonic clock; measures how long a press lasted.
  using Clock = std::function<qint64()>;

  RippleMixin() = default;
  ~RippleMixin();
  Q_DISABLE_COPY_MOVE(RippleMixin)

  // Once, before anything else. `clock` replaces the press clock (tests pin it).
  void init_ripple(QWidget* target, Clock clock = {});

  // A left press at `pos`; the farthest corner of `rect` fixes the final radius. Ignored for an
  // empty rectangle.
  void start_press_ripple(QPointF pos, const QRectF& rect);
  // The left release. Without a ripple it only ends the press.
  void start_release_ripple();
  // Paints the disc clipped to `rect` with corner radius `clip_radius`; nothing while no disc
  // is visible, so hosts call it on every paint. A rounded clip is an antialiased mask made once
  // per size, radius and pixel ratio (a clip path is aliased on the raster engine: jagged
  // corners); the masked frame is kept until the disc changes.
  void draw_ripple(QPainter& painter, const QRectF& rect, qreal clip_radius = 8.0) const;

  // Host hooks. The region hook replaces the engine's repaint of the target (the table
  // delegate repaints one cell); the clear override runs whenever the engine clears and calls
  // clear_ripple() itself.
  void set_update_region_hook(std::function<void()> hook) { update_region_hook_ = std::move(hook); }
  void set_clear_override(std::function<void()> hook) { clear_override_ = std::move(hook); }

  // The engine's own clear: drops the disc unless a press is held.
  void clear_ripple();
  // Steps of the engine's timeline, public so that hosts and tests can drive them.
  void begin_ripple_fade();            // the release timer fired
  void on_alpha_animation_finished();  // the fade ended by itself

  // The theme's ripple, read at each press (the disc keeps the colours of its press).
  static int peak_ripple_alpha();  // 20 for the "light" theme, 35 otherwise
  static QColor ripple_color();    // black for "light", white otherwise

  QWidget* target() const { return target_; }
  bool is_pressed() const { return is_pressed_; }
  bool release_in_progress() const { return release_in_progress_; }
  QPointF ripple_pos() const { return ripple_pos_; }
  qreal ripple_radius() const { return ripple_radius_; }
  qreal ripple_alpha() const { return ripple_alpha_; }
  qreal max_radius() const { return max_radius_; }
  QVariantAnimation* radius_anim() const { return radius_anim_; }
  QVariantAnimation* alpha_anim() const { return alpha_anim_; }
  QTimer* release_timer() const { return release_timer_; }

 private:
  void clear();  // through the host's override when it has one
  void request_ripple_update();
  qint64 press_elapsed_ms() const;
  const QImage& rounded_mask(QSize pixels, qreal radius, qreal ratio) const;

  // What a masked frame was made for: the frame is reused while the disc and the clip stay.
  struct FrameKey {
    QSize pixels;
    qreal clip_radius = -1, ratio = 0, x = 0, y = 0, radius = 0;
    int alpha = -1;
    QRgb ink = 0;
    bool operator==(const FrameKey&) const = default;
  };

  QPointer<QWidget> target_;
  Clock clock_;
  QPointer<QVariantAnimation> radius_anim_;
  QPointer<QVariantAnimation> alpha_anim_;
  QPointer<QTimer> release_timer_;
  std::function<void()> update_region_hook_;
  std::function<void()> clear_override_;

  QPointF ripple_pos_;
  qreal ripple_radius_ = 0;
  qreal ripple_alpha_ = 0;
  qreal max_radius_ = 0;
  QColor ink_;           // the colour of the current press
  int peak_alpha_ = 35;  // its starting alpha
  bool is_pressed_ = false;
  bool release_in_progress_ = false;
  qint64 press_started_ms_ = -1;  // -1: the press clock never started

  mutable QImage mask_;
  mutable std::tuple<int, int, qint64, qint64> mask_key_{-1, -1, 0, 0};  // pixels, radius, ratio
  mutable QImage frame_;
  mutable FrameKey frame_key_;
};

}  // namespace velkano::ui
