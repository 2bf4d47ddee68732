#pragma once

#include "app/features/settings/label_sizes.h"
#include "app/services/background/work_future.h"
#include "app/ui/dialogs/base.h"

#include <QStringList>
#include <QVariant>

#include <optional>
#include <vector>

class QLabel;

namespace velkano::runtime {
class PageFutureNotifier;
}

namespace velkano::ui {
class MaterialFilledComboBox;
class MaterialLoadingOverlay;
class MaterialSelectionCheckBox;
class OutlinedSearchLineEdit;
class RippleButton;
}  // namespace velkano::ui

namespace velkano::print_settings {

class SettingsPage;

inline constexpr char DEFAULT_PRINTER_LABEL[] = "Системный принтер по умолчанию";
inline constexpr char NO_PRINTER_LABEL[] = "Принтеры не найдены";
inline constexpr char UNAVAILABLE_PRINTER_SUFFIX[] = " (недоступен)";

// The settings dialog: printer, label size, interface scale, start at logon and automatic cell
// printing at start, with a printer list refresh and a test print. Every choice is saved at once
// through the controller, and the status line confirms it and clears itself after a fixed time;
// a failure (the printer list, the test label) stays in the error colour until the next action.
// The dialog starts its own printer enumeration on the loop turn after it was built, also while
// it is hidden as the controller's prebuilt copy, so its list is as a rule complete when it
// opens. Thread rule: interface thread only.
class PrintSettingsDialog final : public ui::AnimatedDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(PrintSettingsDialog)

 public:
  PrintSettingsDialog(SettingsPage* controller, const QStringList& printer_names = {},
                      const std::optional<QString>& printer_error = std::nullopt, QWidget* parent = nullptr);
  ~PrintSettingsDialog() override;

  static constexpr int kWidth = 520;
  static constexpr int kHeight = 580;

  void reload_printers();
  void close_animated() override;
  void update_style();

  // Parts, for tests and screenshots.
  ui::MaterialFilledComboBox* printer_select() const { return printer_select_; }
  ui::MaterialFilledComboBox* size_select() const { return size_select_; }
  ui::MaterialFilledComboBox* scale_select() const { return scale_select_; }
  ui::MaterialSelectionCheckBox* startup_check() const { return startup_check_; }
  ui::MaterialSelectionCheckBox* autoprint_check() const { return autoprint_check_; }
  ui::RippleButton* refresh_button() const { return refresh_button_; }
  ui::RippleButton* test_print_button() const { return test_button_; }
  QLabel* status_label() const { return status_label_; }
  ui::MaterialLoadingOverlay* loading_overlay() const { return loading_overlay_; }
  const QStringList& printer_items() const { return printer_items_; }
  const std::vector<LabelSizeEntry>& size_entries() const { return size_entries_; }
  bool printer_query_running() const { return printer_query_running_; }
  bool restart_prompt_active() const { return restart_prompt_active_; }
  bool status_shows_failure() const { return status_failure_; }

  // The reactions to the user's picks (the selects' currentIndexChanged, the boxes' toggled).
  void _on_printer_changed(int index);
  void _on_size_changed(int index);
  void _on_scale_changed(int index);
  void _on_startup_toggled(bool enabled);
  void _on_autoprint_toggled(bool enabled);
  void _request_test_print();
  // Shows the test label's outcome while the dialog is open; a failure in the error colour,
  // until the next action in the dialog.
  void _on_test_print_finished(const QString& outcome, bool failed);
  void _choose_custom_size();
  void _show_restart_prompt(int scale);

 private:
  void build_content();
  void set_status(const QString& text);
  void apply_status_style();
  void clear_status();
  // Shows a confirmation and clears the line `clear_after_ms` later, whatever it shows then.
  void confirm(const QString& text, int clear_after_ms);
  // Shows a failure in the error colour until the next text the dialog shows.
  void hold_failure(const QString& text);
  void start_printer_query(bool initial);
  void _on_printer_future(const background::WorkFuture& future);
  void apply_printer_result(bool initial, const QStringList& names, const std::optional<QString>& error);
  void rebuild_printer_entries(const QStringList& names, const std::optional<QString>& error);
  void set_refresh_controls_enabled(bool enabled);
  void _refresh_size_entries();
  int chosen_size_index() const;
  void set_startup_mouse_blocked(bool blocked);
  void _on_startup_state_resolved(bool enabled);
  void _on_startup_change_finished(const QVariant& effective, const QVariant& error);

  SettingsPage* controller_;
  background::WorkFuture printer_task_;
  bool printer_query_initial_ = false;
  bool printer_query_running_ = false;
  runtime::PageFutureNotifier* printer_notifier_ = nullptr;
  QStringList printer_items_;
  std::vector<LabelSizeEntry> size_entries_;
  bool restart_prompt_active_ = false;
  // The number of every text the line has shown; the clear timers of confirmations older than the
  // one held stay silent (a failure, the test print's outcome).
  quint64 status_serial_ = 0;
  quint64 held_status_serial_ = 0;
  // The line shows a failure that waits for the next action.
  bool status_failure_ = false;

  QLabel* title_label_ = nullptr;
  QLabel* subtitle_label_ = nullptr;
  QWidget* fields_card_ = nullptr;
  ui::MaterialFilledComboBox* printer_select_ = nullptr;
  ui::MaterialFilledComboBox* size_select_ = nullptr;
  ui::MaterialFilledComboBox* scale_select_ = nullptr;
  ui::MaterialSelectionCheckBox* startup_check_ = nullptr;
  ui::MaterialSelectionCheckBox* autoprint_check_ = nullptr;
  QLabel* status_label_ = nullptr;
  ui::RippleButton* refresh_button_ = nullptr;
  ui::RippleButton* test_button_ = nullptr;
  ui::MaterialLoadingOverlay* loading_overlay_ = nullptr;
};

}  // namespace velkano::print_settings
