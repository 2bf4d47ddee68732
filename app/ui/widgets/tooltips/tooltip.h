#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QTimer;

namespace velkano::ui {

// The one tooltip window of the application, in place of the platform's native tooltips: a
// small rounded label that fades in under its anchor and slides 6 px toward it. Made on first
// use, without a parent; it takes no mouse input. Thread rule: interface thread only.
class MaterialTooltip final : public QWidget {
  Q_OBJECT
 public:
  static MaterialTooltip* instance();
  // The instance when it was made, without making it.
  static MaterialTooltip* existing();

  // Shows `text` after `delay_ms` under (or, near the bottom of the screen, above) the anchor in
  // global coordinates. A blank text acts as hide_tip(). A call while a show is pending restarts
  // the wait with the new text and anchor.
  void show_tip(const QString& text, QPoint global_pos, int delay_ms = 400);
  // Cancels a pending show; fades a visible tip out and hides it 200 ms later.
  void hide_tip();

  // Where a tip of `tip_size` for `anchor` ends inside `available` (the screen area without
  // task bars), and whether it sits above the anchor.
  struct Placement {
    QPoint end;
    bool above = false;
  };
  static Placement place_tip(QPoint anchor, QSize tip_size, const QRect& available);

  QLabel* label() const { return label_; }
  QString pending_text() const { return pending_text_; }
  QTimer* show_timer() const { return show_timer_; }
  QTimer* hide_timer() const { return hide_timer_; }
  qreal label_opacity() const;
  // The show step, run by the show timer.
  void show_now();

 private:
  MaterialTooltip();
  Q_DISABLE_COPY_MOVE(MaterialTooltip)

  QLabel* label_ = nullptr;
  QGraphicsOpacityEffect* opacity_ = nullptr;
  QPropertyAnimation* fade_ = nullptr;
  QPropertyAnimation* slide_ = nullptr;
  QTimer* show_timer_ = nullptr;
  QTimer* hide_timer_ = nullptr;
  QString pending_text_;
  QPoint anchor_;
};

// Gives a push button the kit's tooltip: shown 400 ms after the pointer enters, just under the
// middle of the button's bottom edge, hidden when it leaves. Installed as an event filter on its
// host, it also swallows the native tool-tip events, so the host never shows both kinds.
class ToolTipMixin final : public QObject {
  Q_OBJECT
 public:
  explicit ToolTipMixin(QWidget* host);
  Q_DISABLE_COPY_MOVE(ToolTipMixin)

  // An empty text switches the tip off for the host.
  void setMaterialToolTip(const QString& text) { text_ = text; }
  QString materialToolTip() const { return text_; }

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> host_;
  QString text_;
};

}  // namespace velkano::ui
