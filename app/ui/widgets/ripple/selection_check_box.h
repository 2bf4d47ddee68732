#pragma once

#include "app/ui/widgets/ripple/ripple_engine.h"

#include <QAbstractButton>

class QVariantAnimation;

namespace velkano::ui {

// A check box whose box, tick and label are painted, animating between its states. The painted
// state follows every emission of toggled() (280 ms, OutCubic), so a change made while signals
// are blocked is not painted; set_checked_state() changes the state silently and paints it.
// Never takes the keyboard focus; a disabled box ignores the mouse.
class MaterialSelectionCheckBox final : public QAbstractButton {
  Q_OBJECT
 public:
  explicit MaterialSelectionCheckBox(const QString& text = {}, QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(MaterialSelectionCheckBox)

  void set_checked_state(bool checked, bool animate = false);
  void update_colors();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // 0 the empty box, 1 the filled box with the full tick.
  qreal selection_progress() const { return selection_progress_; }
  QVariantAnimation* selection_animation() const { return selection_animation_; }
  RippleMixin& ripple() { return ripple_; }

  // The box's 20 px square and the 32 px state square around it, for a widget of this size.
  QRectF box_rect() const;
  QRectF state_rect() const;
  QFont label_font() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  void animate_selection_to(qreal target);

  RippleMixin ripple_;
  qreal selection_progress_ = 0;
  QVariantAnimation* selection_animation_ = nullptr;
};

// Each channel first + (second - first) x amount, rounded, with the amount clamped to 0..1.
QColor mix_colors(const QColor& first, const QColor& second, qreal amount);

}  // namespace velkano::ui
