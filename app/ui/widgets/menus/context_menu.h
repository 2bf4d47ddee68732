#pragma once

#include <QWidget>

#include <functional>

class QFrame;
class QPropertyAnimation;
class QVBoxLayout;

namespace velkano::ui {

class ContextMenuButton;

// The kit's context menu: a floating card of menu rows and separators that fades in at the
// pointer and fades out after a row was clicked. A popup window destroyed when it closes; it
// styles itself with the application style sheet of the current theme.
class CustomContextMenu final : public QWidget {
  Q_OBJECT
 public:
  explicit CustomContextMenu(QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(CustomContextMenu)

  // A row whose click runs `callback`, then closes the menu.
  ContextMenuButton* add_action(const QString& text, std::function<void()> callback, const QString& icon = {},
                                const QString& shortcut = {}, bool enabled = true);
  QFrame* add_separator();
  // Opens at the global point, inside the screen's available area (upward near its bottom).
  void show_animated(QPoint pos);
  void close_animated();

  QFrame* frame() const { return frame_; }
  QVBoxLayout* frame_layout() const { return frame_layout_; }
  // Where a menu of `size` opened at `pos` is placed inside `bounds`.
  static QPoint place_menu(QPoint pos, QSize size, const QRect& bounds);

 private:
  QFrame* frame_ = nullptr;
  QVBoxLayout* frame_layout_ = nullptr;
  QPropertyAnimation* fade_ = nullptr;
  bool closing_ = false;
};

}  // namespace velkano::ui
