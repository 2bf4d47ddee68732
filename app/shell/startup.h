#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace velkano::shell {

inline constexpr char PRINT_WORKER_ARG[] = "--wb-print-worker";

// The steps of a start, in the order run_startup takes them. The program's own steps are
// made by make_system_startup_steps(); tests give a fake of each to watch the order.
class StartupSteps {
 public:
  virtual ~StartupSteps() = default;

  // First: a pool worker's exit code when this process is one (it runs its own start-up and
  // work loop), else no value.
  virtual std::optional<int> run_pool_worker(int argc, char** argv) = 0;
  // Before the application object.
  virtual void configure_ui_scale() = 0;
  virtual void configure_pre_qt_60fps() = 0;
  virtual void install_exception_hook() = 0;
  // A start as the print worker, with its job path.
  virtual int run_print_worker(const QString& job_path) = 0;
  // The application object (kept by the steps, which end the main window before it), then
  // what precedes every widget.
  virtual void create_application(int& argc, char** argv) = 0;
  virtual void configure_qt_60fps() = 0;
  virtual void install_material_typography() = 0;
  virtual void apply_text_selection_palette() = 0;
  virtual void install_crash_alert() = 0;
  // True when this process now holds the single-instance claim; a second start hands over.
  virtual bool claim_single_instance() = 0;
  virtual void notify_running_instance() = 0;
  virtual void listen_for_activation() = 0;
  // Once this process is the one instance: what earlier runs' print jobs left behind.
  virtual void sweep_stale_print_jobs() {}
  // The icon of every window.
  virtual void set_window_icon() = 0;
  // Without the live database the start shows why and ends.
  virtual bool live_database_exists() = 0;
  virtual void show_missing_database_alert() = 0;
  // The daily copy of the database begins beside the start, off the interface thread, and the
  // start goes on at once. May throw (the copy could not begin); the failure is written to the
  // error stream and the start goes on.
  virtual void start_daily_backup() = 0;
  // The main window: built hidden, the shared session read again, then revealed.
  virtual void prepare_main_window() = 0;
  virtual void sync_authorization_session() = 0;
  virtual void reveal_main_window() = 0;
  // From the event loop's start on, errors no longer alert; returns the event loop's result.
  virtual void mark_event_loop_active() = 0;
  virtual int exec_event_loop() = 0;
  // A failure that escaped the steps from the application object on (journalled, alerted while that is still possible).
  virtual void report_startup_failure(std::exception_ptr error) = 0;
};

// Exit code of a start that ends in a failure of its own steps.
inline constexpr int STARTUP_FAILURE_EXIT_CODE = 1;

// Runs a start. Exit codes: a worker's own code; 0 for a second instance and for a computer
// without a live database; otherwise the event loop's result.
int run_startup(int argc, char** argv, StartupSteps& steps);

}  // namespace velkano::shell
