#pragma once

#include <QFrame>
#include <QString>

#include <optional>
#include <tuple>

class QVariantAnimation;

namespace velkano::stats {

// The frame of one statistics card: while the pointer rests on it, its drop shadow deepens and
// its border colour shifts; both relax when the pointer leaves. The owner gives it an object
// name (the style-sheet selector; a card without one is selected by its class) and, for the
// shadow to move, a QGraphicsDropShadowEffect; the
// theme is read at every animation value, so a hover after a theme switch uses the new colours.
// An owner that restyles the card itself calls forget_applied_style() afterwards, so that the next
// animation value restyles the card again.
// Thread rule: interface thread only.
class HoverStatCard final : public QFrame {
  Q_OBJECT
 public:
  explicit HoverStatCard(QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(HoverStatCard)

  static constexpr int kEnterMs = 350;
  static constexpr int kLeaveMs = 450;

  qreal progress() const { return t_; }
  void forget_applied_style();
  // One animation value (the hover animation's valueChanged lands here).
  void _tick(qreal value);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void animate_to(qreal target, int duration_ms, bool entering);
  void _update_border();

  qreal t_ = 0.0;
  QVariantAnimation* animation_ = nullptr;
  std::optional<std::tuple<QString, qreal, qreal, int>> last_shadow_state_;
  std::optional<std::tuple<QString, QString, int, int, int>> last_border_state_;
};

}  // namespace velkano::stats
