#pragma once

#include "app/features/settings/label_sizes.h"
#include "app/features/settings/printer_query.h"
#include "app/services/background/work_future.h"
#include "app/ui_scale/ui_scale.h"

#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace velkano::background {
class WorkerPool;
}

namespace velkano::platform {
class LogonRegistration;
}

namespace velkano::runtime {
class PageDataTask;
}

namespace velkano::print_settings {

class PrintSettingsDialog;

// What the controller asks of the main window, found on it with dynamic_cast; a window without
// one of these simply lacks that member.
class PrinterPoolHost {
 public:
  virtual ~PrinterPoolHost() = default;
  // A new pool for one printer enumeration: one worker, apart from every other pool of the window
  // (a hung spooler then holds that worker only); nullptr once the window has shut its background
  // services down.
  virtual std::unique_ptr<background::WorkerPool> make_printer_pool() = 0;
};

class CloseControlHost {
 public:
  virtual ~CloseControlHost() = default;
  // True makes the next close a real exit instead of hiding to the tray.
  virtual void set_allow_close(bool allow) = 0;
};

inline constexpr char PRINTER_SETTINGS_KEY[] = "print_printer_name";
inline constexpr char LABEL_SIZE_SETTINGS_KEY[] = "print_label_size";
inline constexpr char AUTOPRINT_SETTINGS_KEY[] = "autoprint_on_startup";
inline constexpr char STARTUP_CACHE_SETTINGS_KEY[] = "startup_enabled_cache";
inline constexpr char DEFAULT_LABEL_SIZE_KEY[] = "58x40";

inline constexpr char CUSTOM_SIZE_LABEL[] = "Свой размер…";
inline constexpr char MSG_RESTART_FAILED_TITLE[] = "Не удалось перезапустить";
inline constexpr char MSG_RESTART_FAILED_TEXT[] = "Закройте и запустите программу вручную.";

// Starts a program detached (program, arguments, working folder, environment); true when it
// started.
using ProcessStarter =
    std::function<bool(const QString&, const QStringList&, const QString&, const QProcessEnvironment&)>;
// The default starter: QProcess, detached; an exception counts as a failed start.
bool start_detached(const QString& program, const QStringList& arguments, const QString& folder,
                    const QProcessEnvironment& environment);

// Seams of the controller for tests.
struct SettingsPageOptions {
  // The start-at-logon registration: nullptr means the system's.
  platform::LogonRegistration* logon_registration = nullptr;
  // Starts the new instance on a restart: default start_detached.
  ProcessStarter process_starter;
  // Ends this instance after the new one started: default QCoreApplication::quit.
  std::function<void()> quit;
  // How long the dialogs wait for the printer enumeration before they show their fallback.
  int printer_query_timeout_ms = PrinterQuery::kDefaultTimeoutMs;
};

// The hidden settings controller of the main window (its `settings_page`): it loads the print
// and start-up settings once, saves every change of the settings dialog at once, answers the
// chosen printer and label size to the pages that print, owns the settings dialog with one
// prebuilt hidden copy for the current theme, queries and changes the start-at-logon
// registration on the global thread pool, runs the program's one printer enumeration in a pool of
// its own (PrinterQuery), and restarts the program after a change of the interface scale.
// Thread rule: interface thread only.
class SettingsPage final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(SettingsPage)

 public:
  using Options = SettingsPageOptions;

  explicit SettingsPage(QWidget* main_window, Options options = {});
  ~SettingsPage() override;

  static constexpr int kPrewarmAfterCloseMs = 350;

  // ---- Chosen values, read at the moment a label is printed ----------------------------------
  // No value means the system's default printer.
  std::optional<QString> get_selected_printer() const { return selected_printer_; }
  LabelSizeEntry get_selected_size() const { return selected_label_size_; }
  bool get_autoprint_on_startup() const { return autoprint_on_startup_; }

  void set_selected_printer(const std::optional<QString>& printer);
  // Keeps and stores a size within 10-200 x 10-300 mm; any other size changes nothing.
  void set_selected_dimensions(int width, int height);
  // Stores the scale at that index of UI_SCALE_OPTIONS and returns it; no value outside.
  std::optional<int> set_selected_ui_scale(int index);
  void set_autoprint_on_startup(bool enabled);

  // ---- Start at logon --------------------------------------------------------------------------
  bool startup_change_pending() const;
  bool pending_startup_state() const;
  // Starts a change; false, with nothing started, while a query or change runs.
  bool request_startup_enabled(bool enabled);

  // ---- Printers --------------------------------------------------------------------------------
  // The answer of the printer enumeration in flight, or of a new one in a pool that the main
  // window makes for it (PrinterQuery); throws PrinterQueryError when the window makes none.
  background::WorkFuture submit_printer_query();
  PrinterQuery& printer_query() const { return *printer_query_; }
  // Ends the printer enumeration with the program's background services; later asks throw.
  void shutdown_printer_query();

  // ---- The dialog ------------------------------------------------------------------------------
  void open_dialog();
  void prewarm_dialog();
  void discard_dialog_cache();
  void update_style();
  PrintSettingsDialog* shown_dialog() const;
  PrintSettingsDialog* prebuilt_dialog() const;
  QString prebuilt_dialog_theme() const { return dialog_cache_theme_; }

  // ---- Restart ---------------------------------------------------------------------------------
  // Starts a new instance and ends this one; false (with the single instance claimed again and
  // an alert shown) when the new instance did not start.
  bool restart_application();

  int _index_for_ui_scale(const QVariant& scale) const;

  // Fields the dialog reads.
  QString saved_printer() const { return saved_printer_; }
  int selected_ui_scale() const { return selected_ui_scale_; }
  int applied_ui_scale() const { return applied_ui_scale_; }
  bool startup_enabled() const { return startup_enabled_; }
  QWidget* main_window() const { return main_window_; }

 signals:
  void testPrintRequested();
  // The outcome of the test label, as the line the open dialog shows (the main window relays it
  // from the cell page); `failed` when the label was not printed.
  void testPrintFinished(const QString& outcome, bool failed);
  void startupStateResolved(bool enabled);
  // (the new state, no value) or (no value, the error's message).
  void startupChangeFinished(const QVariant& effective, const QVariant& error);

 private:
  void _query_startup_state();
  void _finish_startup_query(const std::any& result, const std::exception_ptr& error);
  void _finish_startup_change(const std::any& result, const std::exception_ptr& error);
  PrintSettingsDialog* _create_dialog();
  platform::LogonRegistration& logon_registration() const;

  QPointer<QWidget> main_window_;
  Options options_;
  PrinterQuery* printer_query_ = nullptr;
  QString saved_printer_;
  std::optional<QString> selected_printer_;
  LabelSizeEntry selected_label_size_;
  int selected_ui_scale_ = ui_scale::DEFAULT_UI_SCALE;
  int applied_ui_scale_ = ui_scale::DEFAULT_UI_SCALE;
  bool startup_enabled_ = false;
  bool autoprint_on_startup_ = true;
  std::shared_ptr<runtime::PageDataTask> startup_query_task_;
  std::shared_ptr<runtime::PageDataTask> startup_task_;
  std::optional<bool> startup_requested_state_;
  QPointer<PrintSettingsDialog> dialog_;
  QPointer<PrintSettingsDialog> dialog_cache_;
  QString dialog_cache_theme_;
};

// The interface scale in effect for this run: QT_SCALE_FACTOR times 100, normalised; no value
// when the variable does not hold a number.
std::optional<int> scale_in_effect();

}  // namespace velkano::print_settings
