#pragma once

#include "app/features/printing/cell_autoprint.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QFrame;
class QLabel;

namespace velkano::ui {
class MaterialToggle;
class MinimalToast;
}  // namespace velkano::ui

namespace velkano::print_settings {
class SettingsPage;
}

namespace velkano::printing {

class AnimatedAutoPrintStatus;
class AnimatedCellQrPreview;

// Roads a test or the shell may give the page instead of its own.
struct CellPrintPageOptions {
  // Prints one cell's label on the print thread (throws on failure); default: the cell label road
  // (raw TSPL or the driver, by the printer).
  std::function<void(const QString& cell, const PrintTarget& target)> print_cell;
  // The printer and label size when a label is queued; default: the settings controller's.
  std::function<PrintTarget()> print_target;
  // The engine's monotonic clock; default: the steady clock.
  std::function<double()> clock;
};

// The page of the first section, cell printing: one switch, the decorative QR preview and the
// status card over the autoprint engine. It keeps printing whichever section is shown and while
// the window is hidden in the tray. The switch's state is not stored; only the start-up
// preference `autoprint_on_startup` is a setting.
// Thread rule: interface thread only.
class CellPrintPage final : public QWidget {
  Q_OBJECT
 public:
  static constexpr char STARTUP_SETTINGS_KEY[] = "autoprint_on_startup";

  explicit CellPrintPage(QWidget* main_window, CellPrintPageOptions options = {});
  ~CellPrintPage() override;
  Q_DISABLE_COPY_MOVE(CellPrintPage)

  // ---- Page contract ------------------------------------------------------------------------
  // Once, when the window's runtime services start: the stored preference (default on) sets the
  // switch. Nothing after the first call or after shutdown().
  void apply_startup_preference();
  // A label of the cell "123", whether the switch is on or off.
  void print_test_label();
  // Once, when the program ends: the listener and both pools stop; no label is queued after it.
  void shutdown();
  void update_style();

  // ---- Parts, read by the shell and tests ---------------------------------------------------
  CellAutoprintEngine* engine() const { return engine_; }
  ui::MaterialToggle* toggle() const { return toggle_; }
  AnimatedAutoPrintStatus* status_card() const { return status_; }
  AnimatedCellQrPreview* qr_preview() const { return preview_; }
  QFrame* card() const { return card_; }

 private:
  void build();
  ui::MinimalToast* window_toast() const;
  print_settings::SettingsPage* settings_controller() const;
  PrintTarget settings_print_target() const;

  QPointer<QWidget> _main_window;
  CellAutoprintEngine* engine_ = nullptr;
  bool _startup_preference_applied = false;
  QFrame* card_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* description_ = nullptr;
  QFrame* divider_ = nullptr;
  ui::MaterialToggle* toggle_ = nullptr;
  AnimatedAutoPrintStatus* status_ = nullptr;
  AnimatedCellQrPreview* preview_ = nullptr;
};

}  // namespace velkano::printing
