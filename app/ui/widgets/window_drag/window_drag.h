#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

namespace velkano::ui {

// A transparent strip that moves a compact frameless window: a left press makes the window fully
// opaque (stopping its opening fade), raises it and hands the move to the windowing system; where
// the system cannot move windows, the strip follows the mouse itself.
class FramelessWindowDragHandle final : public QWidget {
  Q_OBJECT
 public:
  explicit FramelessWindowDragHandle(QWidget* target_window = nullptr, QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(FramelessWindowDragHandle)

  // The window it moves: the target's top-level window, else the handle's own.
  QWidget* moved_window() const;
  bool manual_drag() const { return press_global_.has_value(); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPointer<QWidget> target_;
  std::optional<QPoint> press_global_;
  std::optional<QPoint> window_at_press_;
};

}  // namespace velkano::ui
