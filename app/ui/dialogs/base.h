#pragma once

#include "app/ui/dialogs/dimming.h"
#include "app/ui/widgets/loading/loading_indicator.h"
#include "app/ui/window_hooks.h"

#include <QDialog>
#include <QEasingCurve>
#include <QElapsedTimer>
#include <QFrame>
#include <QPointer>

#include <chrono>
#include <functional>
#include <optional>
#include <set>

class QEventLoop;
class QPropertyAnimation;
class QTimer;
class QVBoxLayout;

namespace velkano::ui {

class CustomTitleBar;

// The transparent host that covers a dialog window: it paints nothing and lets presses through
// to the dialog; the card and the loading indicator live on it, and controls inside the card
// open their popups on it.
class RoundedModalOverlay final : public QWidget {
  Q_OBJECT
 public:
  explicit RoundedModalOverlay(QWidget* parent);
};

// The loading indicator a frame dialog shows while it builds its content.
class DialogLoadingIndicator final : public MaterialLoadingIndicator {
  Q_OBJECT
 public:
  using MaterialLoadingIndicator::MaterialLoadingIndicator;
};

// The frame of every card dialog: a frameless translucent window 20 px larger than its card on
// every side, the card holding a title bar with a close button and `content_layout`, which
// subclasses fill. exec() darkens the parent's surface with its veil and runs a local event loop
// until the dialog finishes; the parent window is never disabled. A subclass whose content is
// expensive overrides has_deferred_content() and _start_deferred_content(): the dialog then
// opens behind a loading indicator and reveals its card when the subclass calls
// reveal_loaded_content(). Every kind of close cancels the dialog's timers, its card building
// and the asynchronous work of its child widgets. A dialog is used once; callers delete it after
// exec() returns. Thread rule: interface thread only.
class AnimatedDialog : public QDialog, public ContainerHost, public OverlayHost, public AnimatedCloseTarget {
  Q_OBJECT
 public:
  explicit AnimatedDialog(const QString& title, int target_w = 500, int target_h = 300, QWidget* parent = nullptr);
  ~AnimatedDialog() override;
  Q_DISABLE_COPY_MOVE(AnimatedDialog)

  int exec() override;
  void done(int result) override;
  // The close with the card sliding 8 px down, then Accepted; once only.
  void close_animated() override;
  void reveal_loaded_content();
  // Ends the card's running slide at once (a slide out then finishes the dialog), and the fade of
  // the veil the dialog holds.
  void finish_motion();
  // Runs `callback` once after `delay_ms` on a timer of the dialog; refused (nullptr) once the
  // dialog is closing, and dropped unrun when it starts closing first.
  QTimer* _schedule_dialog_callback(int delay_ms, std::function<void()> callback);

  QWidget* container() const override { return container_; }
  QWidget* overlay_widget() const override;
  RoundedModalOverlay* overlay() const { return overlay_; }
  CustomTitleBar* title_bar() const { return title_bar_; }
  QVBoxLayout* content_layout() const { return content_layout_; }
  QVBoxLayout* container_layout() const { return container_layout_; }
  int target_width() const { return target_width_; }
  int target_height() const { return target_height_; }
  bool is_closing() const { return is_closing_; }
  bool async_shutdown_done() const { return async_shutdown_done_; }
  bool loading_content() const { return loading_content_; }
  DialogLoadingIndicator* loading_indicator() const { return loading_indicator_; }
  bool holds_dimmer() const { return parent_dimmer_handle_.has_value(); }
  QPropertyAnimation* card_animation() const { return card_animation_; }
  std::size_t pending_callbacks() const { return dialog_callback_timers_.size(); }

  static constexpr int kWindowMargin = 20;

 protected:
  // Deferred content: a subclass that answers true has _start_deferred_content() called 45 ms
  // after the window with the loading indicator is shown.
  virtual bool has_deferred_content() const { return false; }
  virtual void _start_deferred_content() {}
  // Called by the shutdown; subclasses that build cards step by step stop that building here.
  virtual void _cancel_deferred_cards() {}
  // Cancels the dialog's pending work, once; subclasses extend it and call the base.
  virtual void _shutdown_async_work();

  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

  // The least time the loading indicator stays before the card is revealed.
  int _minimum_loading_ms = 0;

 private:
  void closing_clean_up();
  void slide_card(QPoint from, QPoint to, std::chrono::milliseconds duration, QEasingCurve::Type curve);
  void remove_loading_indicator();

  int target_width_;
  int target_height_;
  bool is_closing_ = false;
  RoundedModalOverlay* overlay_ = nullptr;
  QFrame* container_ = nullptr;
  QVBoxLayout* container_layout_ = nullptr;
  CustomTitleBar* title_bar_ = nullptr;
  QVBoxLayout* content_layout_ = nullptr;
  QPropertyAnimation* card_animation_ = nullptr;
  bool loading_content_ = false;
  QPointer<DialogLoadingIndicator> loading_indicator_;
  QElapsedTimer loading_started_at_;
  bool loading_reveal_pending_ = false;
  bool async_shutdown_done_ = false;
  std::set<QTimer*> dialog_callback_timers_;
  std::optional<DimmerHandle> parent_dimmer_handle_;
  std::optional<QPoint> dialog_start_pos_;
  std::optional<QPoint> dialog_end_pos_;
  QEventLoop* local_loop_ = nullptr;
};

// Centres a top-level dialog window on the parent's visible card or container, else on the
// parent's rectangle, else on the screen under the mouse pointer, at least 8 px inside that
// screen's available area.
void position_compact_dialog(QWidget* dialog, QWidget* parent = nullptr);
// The global rectangle that anchors dialogs over `widget`, or no value.
std::optional<QRect> _global_rect(QWidget* widget);

// Runs a local event loop until `dialog` finishes (or is destroyed meanwhile) and returns its
// result code; Rejected when the dialog no longer exists. `loop_slot` is set to the running loop
// for the dialog's destructor to quit it.
int run_local_modal_loop(QDialog* dialog, QEventLoop*& loop_slot);

}  // namespace velkano::ui
