#pragma once

#include "app/ui/window_hooks.h"

#include <QWidget>

namespace velkano::test_support {

// A stand-in for the main window: a frameless top-level widget with a central widget named
// MainContainer and the operations the title bar calls, each counted.
class FakeMainWindow final : public QWidget,
                             public ui::CentralWidgetHost,
                             public ui::RefreshRequestTarget,
                             public ui::SettingsTarget,
                             public ui::ThemeToggleTarget {
 public:
  explicit FakeMainWindow(QSize size = QSize(1280, 800));

  QWidget* central_widget() const override { return central_; }
  void request_refresh() override { ++refresh_requests; }
  void open_settings() override { ++settings_opened; }
  void toggle_theme() override { ++theme_toggles; }

  void set_preload_hidden(bool hidden);

  int refresh_requests = 0;
  int settings_opened = 0;
  int theme_toggles = 0;

 private:
  QWidget* central_ = nullptr;
};

// A plain window that offers only the older refresh operation.
class FakeDataWindow final : public QWidget, public ui::DataRefreshTarget {
 public:
  FakeDataWindow() = default;
  void refresh_data(bool silent, bool force) override {
    ++refreshes;
    last_silent = silent;
    last_force = force;
  }
  int refreshes = 0;
  bool last_silent = true;
  bool last_force = true;
};

}  // namespace velkano::test_support
