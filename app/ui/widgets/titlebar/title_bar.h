#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

namespace velkano::ui {

class AnimatedCloseTarget;
class AnimatedRefreshButton;
class SettingsButton;
class ThemeToggleButton;
class TitleBarButton;

// The 46 px bar at the top of the main window and of every frame dialog: the title on the left
// and five buttons on the right (refresh, settings, theme, minimise, close) that call
// operations of the window it serves, found on that window by interface. Dragging the bar's
// empty area or its title moves the window.
class CustomTitleBar final : public QWidget {
  Q_OBJECT
 public:
  explicit CustomTitleBar(QWidget* parent_window, const QString& title = QStringLiteral("Velkano"));
  Q_DISABLE_COPY_MOVE(CustomTitleBar)

  QWidget* parent_window() const { return parent_window_; }
  QLabel* title_label() const { return title_label_; }
  AnimatedRefreshButton* btn_refresh() const { return btn_refresh_; }
  SettingsButton* btn_settings() const { return btn_settings_; }
  ThemeToggleButton* btn_theme() const { return btn_theme_; }
  TitleBarButton* btn_min() const { return btn_min_; }
  TitleBarButton* btn_close() const { return btn_close_; }
  std::optional<QPoint> start_pos() const { return start_pos_; }

  void refresh_trigger();
  void settings_trigger();
  void toggle_theme_trigger();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPointer<QWidget> parent_window_;
  QLabel* title_label_ = nullptr;
  AnimatedRefreshButton* btn_refresh_ = nullptr;
  SettingsButton* btn_settings_ = nullptr;
  ThemeToggleButton* btn_theme_ = nullptr;
  TitleBarButton* btn_min_ = nullptr;
  TitleBarButton* btn_close_ = nullptr;
  std::optional<QPoint> start_pos_;
};

}  // namespace velkano::ui
