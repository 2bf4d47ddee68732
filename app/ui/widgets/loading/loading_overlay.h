#pragma once

#include <QElapsedTimer>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <tuple>

class QTimer;
class QVariantAnimation;

namespace velkano::ui {

class MaterialLoadingIndicator;

// A veil over one surface with a centred indicator, run in episodes. show_loading() raises the
// veil; hide_loading() ends the episode no sooner than `_minimum_total_ms` after show_loading()
// in two steps: `ready_to_reveal` (the indicator is gone, the owner commits its content while
// the veil still covers it), then, after the veil has faded, `hidden`. stop_immediately() ends
// an episode without either signal. Every delayed step carries its episode's number and does
// nothing once a newer episode began or the overlay is hidden.
// Thread rule: interface thread only.
class MaterialLoadingOverlay final : public QWidget {
  Q_OBJECT
 public:
  explicit MaterialLoadingOverlay(QWidget* parent = nullptr, qreal corner_radius = 0,
                                  QWidget* geometry_source = nullptr);
  Q_DISABLE_COPY_MOVE(MaterialLoadingOverlay)

  void show_loading(bool transparent_veil = false, bool solid_veil = false);
  void hide_loading();
  void stop_immediately();
  // Ends the running motion at once: a fade in reaches full strength; an episode whose
  // hide_loading() came runs its remaining steps now (the rest of the wait included), emitting
  // ready_to_reveal and hidden as it would have. Nothing when the overlay is not visible.
  void finish_motion();

  // Settings of the instance, read at the moment each step uses them.
  int _minimum_total_ms = 420;
  int _indicator_out_ms = 70;
  int _fade_out_ms = 100;

  qreal veil_opacity() const { return opacity_; }
  bool hide_pending() const { return hide_pending_; }
  // A delayed step of the episode is on its way (the hide wait, the indicator fade or the veil
  // fade's start on the next loop turn).
  bool step_scheduled() const;
  quint64 generation() const { return generation_; }
  MaterialLoadingIndicator* indicator() const { return indicator_; }
  // The veil's colour at full strength for the current episode's kind and theme.
  QColor veil_color() const { return veil_color_; }
  // Reads the theme's veil colours; show_loading() and a change of the style sheet above the
  // overlay call it too.
  void update_style();

 signals:
  void ready_to_reveal();
  void hidden();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  // While an episode shows, the veil keeps the pointer from what lies beneath it.
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void sync_geometry();
  void step_indicator_out(quint64 episode);
  void step_reveal(quint64 episode);
  void step_veil_out(quint64 episode);
  void finish();
  bool episode_current(quint64 episode) const;
  void detach_fade_end();

  qreal opacity_ = 0;
  qreal corner_radius_ = 0;
  QPointer<QWidget> geometry_source_;
  bool transparent_veil_ = false;
  bool solid_veil_ = false;
  QColor veil_color_;
  QPainterPath veil_path_;
  std::tuple<int, int, qint64> veil_path_size_{-1, -1, 0};
  quint64 generation_ = 0;
  quint64 scheduled_generation_ = 0;
  bool hide_pending_ = false;
  bool veil_out_queued_ = false;  // step C waits for the next loop turn
  QElapsedTimer visible_elapsed_;
  QTimer* hide_delay_timer_ = nullptr;
  QTimer* indicator_delay_timer_ = nullptr;
  MaterialLoadingIndicator* indicator_ = nullptr;
  QVariantAnimation* fade_ = nullptr;
  QMetaObject::Connection fade_end_;
};

}  // namespace velkano::ui
