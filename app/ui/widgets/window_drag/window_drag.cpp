/*
 * Lets a press on the strip move a whole window by one of two paths. The press first offers the
 * move to the windowing system; if that is refused, it stores the pointer's and the window's
 * positions, and move events act only while both are set. The two are set and cleared together,
 * and a left release ends the drag.
 */
#include "app/ui/widgets/window_drag/window_drag.h"

#include "app/ui/window_hooks.h"

#include <QAbstractAnimation>
#include <QMouseEvent>
#include <QWindow>

namespace velkano::ui {

FramelessWindowDragHandle::FramelessWindowDragHandle(QWidget* target_window, QWidget* parent)
    : QWidget(parent), target_(target_window) {
  setObjectName(QStringLiteral("frameless_drag_handle"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("background: transparent; border: none;"));
}

QWidget* FramelessWindowDragHandle::moved_window() const {
  if (target_ != nullptr) return target_->window();
  return window();
}

void FramelessWindowDragHandle::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  QWidget* window = moved_window();
  if (auto* host = dynamic_cast<OpenAnimationHost*>(window)) {
    if (QAbstractAnimation* opening = host->open_animation()) opening->stop();
  }
  // Comes after the stop, since a running fade would overwrite the opacity, and a stopped one
  // stays at its last value.
  window->setWindowOpacity(1.0);
  window->raise();
  if (QWindow* handle = window->windowHandle(); handle != nullptr && handle->startSystemMove()) {
    press_global_.reset();
    window_at_press_.reset();
    event->accept();
    return;
  }
  press_global_ = event->globalPosition().toPoint();
  window_at_press_ = window->pos();
  event->accept();
}

void FramelessWindowDragHandle::mouseMoveEvent(QMouseEvent* event) {
  if (press_global_ && window_at_press_ && (event->buttons() & Qt::LeftButton)) {
    // Measured from the press, so errors don't add up: pressed at (500,300) with the window at
    // (100,80), a pointer at (520,310) gives (120,90).
    moved_window()->move(*window_at_press_ + (event->globalPosition().toPoint() - *press_global_));
    event->accept();
    return;
  }
  QWidget::mouseMoveEvent(event);
}

void FramelessWindowDragHandle::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    press_global_.reset();
    window_at_press_.reset();
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

}  // namespace velkano::ui
