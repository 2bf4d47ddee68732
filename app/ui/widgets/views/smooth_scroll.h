#pragma once

#include <QScrollArea>

class QVariantAnimation;

namespace velkano::ui {

// The scroll area of the program's long pages: each wheel step becomes a 300 ms glide
// (OutCubic) of the vertical scroll value, 0.8 px per wheel unit (96 px for one ordinary notch).
// Fast turns add up: each notch moves the target further from where the running glide has got
// to. Every wheel event is consumed, also one that scrolls nothing, so an enclosing area never
// scrolls instead; horizontal turns do not scroll.
// Thread rule: interface thread only.
class SmoothScrollArea final : public QScrollArea {
  Q_OBJECT
 public:
  explicit SmoothScrollArea(QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(SmoothScrollArea)

  int target_value() const { return target_; }
  QVariantAnimation* scroll_animation() const { return scroll_anim_; }

 protected:
  void wheelEvent(QWheelEvent* event) override;

 private:
  QVariantAnimation* scroll_anim_ = nullptr;
  int target_ = 0;
};

}  // namespace velkano::ui
