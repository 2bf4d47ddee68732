#pragma once

#include "app/runtime/page_task.h"
#include "app/ui/widgets/menus/outlined_field.h"

#include <QColor>
#include <QFrame>
#include <QPointer>

class QEventLoop;
class QGraphicsOpacityEffect;
class QLabel;
class QParallelAnimationGroup;

namespace velkano::ui {
class RippleButton;
}

// The pieces of the application lock's frame: its colours, its PIN field, its background task and
// the message that appears inside its card.
namespace velkano::security {

// The lock's colours of one theme; "dark" gives the dark set, any other theme name the light one.
struct LockColors {
  QColor card, foreground, muted, border, hover, agreement_surface, agreement_pressed, accent;
};
struct LockMessageColors {
  QColor panel, title, text, border, button, button_hover;
};
LockColors lock_colors(bool dark);
LockMessageColors lock_message_colors(bool dark);
// The colours of CURRENT_THEME, read now.
bool lock_theme_is_dark();

// A PIN field: outlined, focused by click and by Tab, its text shown as password dots.
class PasswordLineEdit final : public ui::OutlinedSearchLineEdit {
  Q_OBJECT
 public:
  explicit PasswordLineEdit(const QString& hint, QWidget* parent = nullptr);
};

// The lock's background work (a PIN check, a code request, a confirmation): one callable on the
// global thread pool, reported once on the interface thread through its signal object, made with
// the task; a report whose receiver is gone is dropped.
using AuthSignals = runtime::PageDataSignals;
using AuthTask = runtime::PageDataTask;

// A message inside the lock's card: a dark scrim over the whole card with a panel holding a title,
// the text and "Понятно". exec() blocks the flow in a local event loop until "Понятно" closes it;
// nothing else closes it (a press on the scrim is swallowed). The text passes safe_user_text like
// every alert's, since it may carry a server's or the system's words. Built per message, hidden,
// on the card; its owner deletes it after exec() returns.
// Thread rule: interface thread only.
class EmbeddedMaterialMessage final : public QFrame {
  Q_OBJECT
  Q_PROPERTY(qreal fadeOpacity READ fade_opacity WRITE set_fade_opacity)
 public:
  EmbeddedMaterialMessage(const QString& title, const QString& message, QWidget* card);
  ~EmbeddedMaterialMessage() override;
  Q_DISABLE_COPY_MOVE(EmbeddedMaterialMessage)

  static constexpr int kCompactWidth = 360;
  static constexpr int kWideWidth = 400;
  static constexpr int kMinPanelHeight = 154;
  static constexpr int kMaxPanelHeight = 380;

  // Shows the message and returns 0 once it has closed (at once when the card is gone).
  int exec();
  // "Понятно": the closing motion, then the loop of exec() ends. Once only.
  void close_animated();

  qreal fade_opacity() const { return fade_opacity_; }
  void set_fade_opacity(qreal value);

  bool is_compact() const { return compact_; }
  bool is_closing() const { return closing_; }
  bool is_open() const { return loop_ != nullptr; }
  bool panel_motion_active() const { return panel_motion_active_; }
  QFrame* panel() const { return panel_; }
  QLabel* title_label() const { return title_label_; }
  QLabel* message_label() const { return message_label_; }
  ui::RippleButton* button() const { return button_; }
  QString shown_message() const { return message_; }
  // The opacity effect on the panel, enabled only while the fade is below 1.
  QGraphicsOpacityEffect* panel_effect() const { return panel_effect_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void follow_card();
  QPoint panel_home() const;
  void finish_close();

  QPointer<QWidget> card_;
  QString message_;
  bool compact_ = true;
  bool closing_ = false;
  bool panel_motion_active_ = false;
  qreal fade_opacity_ = 0;
  QEventLoop* loop_ = nullptr;
  QFrame* panel_ = nullptr;
  QGraphicsOpacityEffect* panel_effect_ = nullptr;
  QLabel* title_label_ = nullptr;
  QLabel* message_label_ = nullptr;
  ui::RippleButton* button_ = nullptr;
  QParallelAnimationGroup* open_motion_ = nullptr;
  QParallelAnimationGroup* close_motion_ = nullptr;
};

}  // namespace velkano::security
