#pragma once

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QParallelAnimationGroup;
class QPropertyAnimation;
class QTimer;

namespace velkano::ui {

// The window's one-line notice: a rounded pill that rises near the bottom of its owner, stays
// 1600 ms and sinks away; clicks pass through it. It is silent while its window cannot be seen
// (hidden, prepared hidden, or at a window opacity of 0.01 or less) and never shows a dropped
// message later. While a dialog or popup of its window is active, the message shows on that
// dialog, through a second toast that the dialog keeps. Every text passes safe_user_text and is
// cut to 40 characters (code points). Thread rule: interface thread only.
class MinimalToast final : public QWidget {
  Q_OBJECT
 public:
  explicit MinimalToast(QWidget* owner);
  Q_DISABLE_COPY_MOVE(MinimalToast)

  void show_msg(const QString& text);
  void update_style();

  QWidget* owner() const { return owner_; }
  QLabel* label() const { return label_; }
  QString animation_phase() const { return animation_phase_; }
  QPoint resting_pos() const { return resting_pos_; }
  QTimer* hide_timer() const { return hide_timer_; }
  qreal pill_opacity() const;
  bool routing_enabled() const { return routing_enabled_; }

  // The toast a surface keeps for rerouted messages, if it has made one.
  static MinimalToast* surface_toast(QWidget* surface);
  // The widget on which a message of this toast shows now: the active dialog or popup of the
  // owner's window, else the owner.
  QWidget* active_surface() const;
  // The hide motion, run by the hide timer.
  void start_hide_motion();
  // Ends a running rise or sink at once: the pill rests in place, or is hidden.
  void finish_motion();

  static constexpr int kMaxChars = 40;
  static constexpr int kDisplayMs = 1600;

 signals:
  // A message has begun to show, as shown (cut to length): on this toast, or on the toast of the
  // dialog it was rerouted to. The pill itself is gone again after kDisplayMs.
  void message_shown(const QString& text);

 private:
  MinimalToast(QWidget* owner, bool routing_enabled);
  void put_away();
  bool owner_can_show() const;

  QPointer<QWidget> owner_;
  bool routing_enabled_ = true;
  QLabel* label_ = nullptr;
  QGraphicsOpacityEffect* opacity_ = nullptr;
  QPropertyAnimation* pos_anim_ = nullptr;
  QPropertyAnimation* opacity_anim_ = nullptr;
  QParallelAnimationGroup* group_ = nullptr;
  QTimer* hide_timer_ = nullptr;
  QString animation_phase_;
  QPoint resting_pos_;
};

// The first `max` code points of `text`, followed by "..." in place of its last three when the
// text is longer than `max`.
QString truncate_code_points(const QString& text, int max);

}  // namespace velkano::ui
