#pragma once

#include "app/ui/window_hooks.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QVBoxLayout;

// The widget gallery: pages that show the kit's widgets in the current theme, each in a frameless
// window that looks like the program's main window, and a shot mode that writes every page in
// both themes to PNG files.
namespace velkano::gallery {

// A page's window: a translucent frameless top-level with a rounded MainContainer that carries
// the application style sheet, and the operations the title bar calls (they only count here).
class GalleryWindow final : public QWidget,
                            public ui::CentralWidgetHost,
                            public ui::RefreshRequestTarget,
                            public ui::SettingsTarget,
                            public ui::ThemeToggleTarget {
  Q_OBJECT
 public:
  // With a title bar the window is a mock of the main window: the bar, then the content area.
  explicit GalleryWindow(QSize size, bool with_title_bar = false);
  QWidget* central_widget() const override { return central_; }
  // The container's layout, for the page's content.
  QVBoxLayout* content() const { return content_; }
  void request_refresh() override {}
  void open_settings() override {}
  void toggle_theme() override {}

 private:
  QWidget* central_ = nullptr;
  QVBoxLayout* content_ = nullptr;
};

struct Page {
  QString name;
  QSize size;
  bool title_bar = false;
  // Fills the window (already styled for the current theme).
  std::function<void(GalleryWindow&)> build;
  // Runs once the window is on screen: presses, tips, toasts, dialogs. May be empty. A stage may
  // run a dialog's exec(): the shot is taken from a timer inside that dialog's loop, after which
  // every open dialog is finished.
  std::function<void(GalleryWindow&)> stage;
  // How long after the stage begins the shot is taken.
  int settle_ms = 350;
};

std::vector<Page>& pages();
void register_page(Page page);

// Page groups, each defined in its own file.
void register_basic_pages();
void register_dialog_pages();
void register_view_pages();
void register_navigation_pages();
void register_input_pages();

// Helpers for pages.
QWidget* section_title(const QString& text, QWidget* parent);
// Runs `action` on the next loop turns (after `delay_ms`), so that a stage can open a dialog
// whose exec() blocks.
void later(int delay_ms, std::function<void()> action);
// Finishes every open dialog (the shot is taken).
void finish_all_dialogs();
// Sends a left press (and, with `release`, the release) to the widget at `pos`.
void press(QWidget* widget, QPoint pos, bool release = false);

}  // namespace velkano::gallery
