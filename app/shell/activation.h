#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace velkano::shell {

// Brings the running instance to the front when a second start asks for it. A request that
// arrives before the main window exists is remembered and replayed once the window is set.
// Activation always happens on a later loop turn, never inside the channel's slot.
// Thread rule: interface thread only.
class InstanceActivation final : public QObject {
  Q_OBJECT
 public:
  explicit InstanceActivation(QObject* parent = nullptr);
  Q_DISABLE_COPY_MOVE(InstanceActivation)

  // The main window, once built; a pending request is replayed on the next loop turn.
  void set_window(QWidget* window);
  QWidget* window() const { return window_; }
  bool pending() const { return pending_; }

  // Restores a minimised window or shows a hidden one, raises and activates it, and does the same
  // for a dialog of the window that is open over it, which then becomes the window system's
  // activation target. Without a window, only remembers the request.
  void activate_existing_instance();

  // The dialog open over the window, if any: the application's modal widget, else the
  // innermost visible dialog that belongs to the window (the program's card dialogs are not
  // natively modal; a dialog over a dialog wins).
  static QWidget* open_dialog_of(QWidget* window);

 signals:
  // After every activation, with the widget that was handed to the window system.
  void activated(QWidget* target);

 private:
  QPointer<QWidget> window_;
  bool pending_ = false;
};

}  // namespace velkano::shell
