#pragma once

#include "app/ui/dialogs/base.h"

#include <QElapsedTimer>
#include <QTextBrowser>

class QLabel;
class QTimer;

namespace velkano::ui {

class RippleButton;

// The agreement's text view: a read-only rich-text browser whose wheel scrolling glides (an
// impulse per notch, friction, a speed limit) on a 16 ms frame timer that runs only while it
// moves.
class SmoothAgreementBrowser final : public QTextBrowser {
  Q_OBJECT
 public:
  static constexpr int kFrameMs = 16;
  static constexpr double kMaxSpeed = 3200.0;  // px/s
  static constexpr double kFriction = 7.6;     // per second

  explicit SmoothAgreementBrowser(QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(SmoothAgreementBrowser)

  // Stops the glide at once: timer stopped, speed 0, position taken from the scroll bar.
  void cancel_scroll_animation();

  double scroll_speed() const { return speed_; }
  double scroll_position() const { return position_; }
  bool gliding() const;
  // One frame of the glide, `dt` seconds after the previous one.
  void glide(double dt);

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void frame();

  double position_ = 0;
  double speed_ = 0;
  bool setting_scroll_ = false;
  QElapsedTimer frame_clock_;
  QTimer* frame_timer_ = nullptr;
};

// The scroll-gated agreement viewer: a card dialog with the agreement text, a status line and a
// close button. It accepts nothing itself: it reports once, with read_to_end(AGREEMENT_VERSION),
// that the reader has reached the end, and the form that opened it then enables its consent box.
class UserAgreementDialog final : public AnimatedDialog {
  Q_OBJECT
  Q_PROPERTY(bool reached_end READ reached_end)
 public:
  // `html` replaces the agreement text (tests use texts of known length).
  explicit UserAgreementDialog(QWidget* parent = nullptr, const QString& html = {});
  Q_DISABLE_COPY_MOVE(UserAgreementDialog)

  bool reached_end() const { return reached_end_; }
  SmoothAgreementBrowser* document() const { return document_; }
  QWidget* footer_widget() const { return footer_widget_; }
  QLabel* read_state() const { return read_state_; }
  RippleButton* close_button() const { return close_button_; }

  // The card's size for a screen's available area.
  static QSize card_size_for(const QRect& available);
  // The agreement with the viewer's document style sheet for the current theme.
  static QString themed_html(const QString& html);

 signals:
  void read_to_end(const QString& version);

 protected:
  void _shutdown_async_work() override;
  void showEvent(QShowEvent* event) override;

 private:
  void check_end();
  bool at_end() const;

  SmoothAgreementBrowser* document_ = nullptr;
  QWidget* footer_widget_ = nullptr;
  QLabel* read_state_ = nullptr;
  RippleButton* close_button_ = nullptr;
  bool reached_end_ = false;
  bool first_check_done_ = false;
};

}  // namespace velkano::ui
