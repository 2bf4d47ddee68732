/*
 * Decides what an activation request does from two pieces of state, a guarded pointer to the main
 * window and a pending flag. With no window the request only sets the flag, and set_window later
 * replays it through a zero-delay timer. With a window it clears the flag, brings the window up,
 * then looks for a dialog over it, and the last widget raised becomes the activation target.
 */
#include "app/shell/activation.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWindow>

namespace velkano::shell {

namespace {

// How many dialogs stand between `dialog` and `window` (1 for a dialog of the window itself), or
// 0 when the dialog does not belong to the window.
int depth_over(const QWidget* dialog, const QWidget* window) {
  int depth = 0;
  // Each step jumps to the top-level window around the parent, so plain child widgets in between
  // add nothing. A dialog whose parent is a dialog of `window` gives 2.
  for (const QWidget* w = dialog; w != nullptr; w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
    if (w == window) return depth;
    ++depth;
  }
  return 0;
}

void bring_forward(QWidget* widget) {
  widget->show();
  widget->raise();
  widget->activateWindow();
}

}  // namespace

InstanceActivation::InstanceActivation(QObject* parent) : QObject(parent) {}

void InstanceActivation::set_window(QWidget* window) {
  window_ = window;
  if (pending_ && window_ != nullptr) {
    QPointer<InstanceActivation> self(this);
    QTimer::singleShot(0, this, [self] {
      if (self) self->activate_existing_instance();
    });
  }
}

QWidget* InstanceActivation::open_dialog_of(QWidget* window) {
  if (window == nullptr) return nullptr;
  if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != window) return modal;
  QWidget* best = nullptr;
  int best_depth = 0;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top == window || !top->isVisible() || qobject_cast<QDialog*>(top) == nullptr) continue;
    const int depth = depth_over(top, window);
    // The strict comparison rejects depth 0, a dialog of some other window, and keeps the first of
    // equally deep dialogs.
    if (depth > best_depth) {
      best = top;
      best_depth = depth;
    }
  }
  return best;
}

void InstanceActivation::activate_existing_instance() {
  // The guarded pointer turns null when the window is destroyed, so a request after that becomes
  // pending again.
  QWidget* window = window_;
  if (window == nullptr) {
    pending_ = true;
    return;
  }
  pending_ = false;
  if (window->isMinimized()) {
    window->showNormal();
  } else {
    window->show();  // a window hidden in the tray comes back
  }
  window->raise();
  window->activateWindow();
  QWidget* target = window;
  if (QWidget* dialog = open_dialog_of(window)) {
    bring_forward(dialog);
    target = dialog;
  }
  // The handle is null until the widget has a native window.
  if (QWindow* handle = target->windowHandle()) handle->requestActivate();
  emit activated(target);
}

}  // namespace velkano::shell
