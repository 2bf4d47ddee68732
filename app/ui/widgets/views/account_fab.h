#pragma once

#include "app/ui/widgets/ripple/ripple_engine.h"

#include <QWidget>

#include <chrono>

class QVariantAnimation;

namespace velkano::ui {

// The floating employee button above the right end of the bottom navigation: a 64 px rounded
// square with the account glyph inside an 80 x 80 widget whose margin holds the button's shadow
// and ripple. The hover answers over the whole widget (170 ms, OutCubic); only a left press and
// release inside the square is a click, and a press on the margin is passed on to the parent.
// Thread rule: interface thread only.
class MaterialAccountFab final : public QWidget {
  Q_OBJECT
 public:
  explicit MaterialAccountFab(QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(MaterialAccountFab)

  // Reads the theme's colours.
  void update_style();

  qreal hover_progress() const { return hover_progress_; }
  bool pressed_inside() const { return pressed_inside_; }
  QVariantAnimation* hover_animation() const { return hover_animation_; }
  const RippleMixin& ripple() const { return ripple_; }

  // The button proper inside the widget.
  static QRectF button_rect() { return QRectF(8, 4, 64, 64); }
  static constexpr int kSize = 80;
  static constexpr std::chrono::milliseconds kHover{170};

 signals:
  void clicked();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void animate_hover_to(qreal target);

  qreal hover_progress_ = 0;
  bool pressed_inside_ = false;
  QVariantAnimation* hover_animation_ = nullptr;
  RippleMixin ripple_;
  QColor shadow_, rest_, hover_, glyph_;
};

}  // namespace velkano::ui
