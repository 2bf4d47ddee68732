/*
 * Shows a popup menu as a framed column of rows in a translucent window whose opacity is animated.
 * Rows and separators go in before show_animated(), which measures the content to place the
 * window. A click runs the row's callback and then close_animated(), whose fade ends in close()
 * and so in the menu's deletion; pointers to the menu or its rows must not be used after that.
 */
#include "app/ui/widgets/menus/context_menu.h"

#include "app/config/config.h"
#include "app/ui/motion.h"
#include "app/ui/styles.h"
#include "app/ui/widgets/ripple/ripple_button.h"

#include <QFrame>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace velkano::ui {

CustomContextMenu::CustomContextMenu(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_DeleteOnClose);
  setStyleSheet(get_app_stylesheet(config::CURRENT_THEME()));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(14, 14, 14, 14);
  frame_ = new QFrame(this);
  frame_->setObjectName(QStringLiteral("MenuContainer"));
  frame_->setMinimumWidth(250);
  apply_soft_shadow(frame_, 28, theme_palette(current_theme()).menu.shadow_alpha, 7);
  outer->addWidget(frame_);
  frame_layout_ = new QVBoxLayout(frame_);
  frame_layout_->setContentsMargins(6, 6, 6, 6);
  frame_layout_->setSpacing(1);

  fade_ = new QPropertyAnimation(this, "windowOpacity", this);
}

ContextMenuButton* CustomContextMenu::add_action(const QString& text, std::function<void()> callback,
                                                 const QString& icon, const QString& shortcut, bool enabled) {
  auto* row = new ContextMenuButton(text, icon, shortcut, frame_);
  row->setEnabled(enabled);
  connect(row, &QPushButton::clicked, this, [this, callback = std::move(callback)] {
    // An empty callback is allowed; the row then just closes the menu.
    if (callback) callback();
    close_animated();
  });
  frame_layout_->addWidget(row);
  return row;
}

QFrame* CustomContextMenu::add_separator() {
  // A 1 px line with 4 px above and below and 8 px at the sides, kept by a holder's margins.
  auto* holder = new QWidget(frame_);
  auto* holder_layout = new QVBoxLayout(holder);
  holder_layout->setContentsMargins(8, 4, 8, 4);
  auto* line = new QFrame(holder);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("QFrame { background-color: %1; border: none; }")
                          .arg(css_hex(theme_palette(current_theme()).menu.separator)));
  holder_layout->addWidget(line);
  frame_layout_->addWidget(holder);
  return line;
}

// Keeps 4 px from the edges and flips above the point when there is no room below. In a 1920 x
// 1080 area, a 278 x 300 menu opened at (1900, 1000) lands at (1637, 700). The right and bottom
// limits come last, so a menu larger than the area overruns at the left or top.
QPoint CustomContextMenu::place_menu(QPoint pos, QSize size, const QRect& bounds) {
  int x = std::max(pos.x(), bounds.left() + 4);
  x = std::min(x, bounds.right() - size.width() - 4);
  int y = pos.y();
  if (y + size.height() > bounds.bottom() - 4) y = pos.y() - size.height();
  y = std::max(y, bounds.top() + 4);
  y = std::min(y, bounds.bottom() - size.height() - 4);
  return {x, y};
}

void CustomContextMenu::show_animated(QPoint pos) {
  // The size must be settled before place_menu() uses it.
  adjustSize();
  QScreen* screen = QGuiApplication::screenAt(pos);
  // A point that lies on no screen yields null.
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const QRect bounds = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
  // Set before show(), so the menu does not flash at full strength.
  setWindowOpacity(0.0);
  move(place_menu(pos, size(), bounds));
  show();
  raise();
  run_animation(fade_, 0.0, 1.0, 150, QEasingCurve::Linear);
}

void CustomContextMenu::close_animated() {
  // A second call would restart the fade, so only the first one counts. The flag is not reset,
  // since the menu is destroyed afterwards.
  if (closing_) return;
  closing_ = true;
  // Linked only now, because the fade in uses the same animation and must not close the menu.
  connect(fade_, &QAbstractAnimation::finished, this, &QWidget::close, Qt::SingleShotConnection);
  run_animation(fade_, windowOpacity(), 0.0, 150, QEasingCurve::Linear);
}

}  // namespace velkano::ui
