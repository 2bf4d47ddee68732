#pragma once

#include "app/ui/widgets/ripple/ripple_engine.h"

#include <QWidget>

class QVariantAnimation;

namespace velkano::ui {

// The kit's animated on/off switch, 68 x 44 px: a pill track and a thumb that slides from left
// (off) to right (on) in 210 ms, a check mark on the thumb near the end of the slide, a focus
// ring and the press ripple around the thumb. Every change of state emits toggled(), also one
// made in code: pages start and stop their work from that signal. The user toggles it with the
// mouse (on the release inside it) or with Space, Return or Enter (on the key's release).
class MaterialToggle final : public QWidget {
  Q_OBJECT
 public:
  explicit MaterialToggle(QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(MaterialToggle)

  bool isChecked() const { return checked_; }
  void setChecked(bool value);
  void toggle();

  qreal progress() const { return progress_; }
  QVariantAnimation* animation() const { return anim_; }
  bool press_armed() const { return press_armed_; }
  QRectF ripple_clip_rect() const { return ripple_clip_rect_; }
  RippleMixin& ripple() { return ripple_; }
  QPointF thumb_center() const;

 signals:
  void toggled(bool on);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  void start_thumb_ripple();

  RippleMixin ripple_;
  bool checked_ = false;
  qreal progress_ = 0;
  bool press_armed_ = false;
  QRectF ripple_clip_rect_;
  QVariantAnimation* anim_ = nullptr;
};

}  // namespace velkano::ui
