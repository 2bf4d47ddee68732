#include "app/shell/startup.h"

#include "app/platform/command_line.h"
#include "app/services/daily_copy.h"

#include <cstring>

namespace velkano::shell {

int run_startup(int argc, char** argv, StartupSteps& steps) {
  // A worker of the worker-process pool is told apart before anything reads the settings or
  // tunes the process for the interface.
  if (const std::optional<int> worker_exit = steps.run_pool_worker(argc, argv)) return *worker_exit;

  // Qt reads the scale and the attributes when the application object starts, so these come
  // before it.
  steps.configure_ui_scale();
  steps.configure_pre_qt_60fps();
  steps.install_exception_hook();

  // "--wb-print-worker" without a job path is an ordinary start of the interface.
  if (argc >= 3 && std::strcmp(argv[1], PRINT_WORKER_ARG) == 0) {
    // The job folder lies in the user's profile, whose name may hold letters outside the ANSI
    // code page of a narrow argv on Windows.
    const std::vector<std::string> arguments = platform::command_line_arguments(argc, argv);
    return steps.run_print_worker(QString::fromStdString(arguments.at(2)));
  }

  try {
    steps.create_application(argc, argv);
    steps.configure_qt_60fps();
    steps.install_material_typography();
    steps.apply_text_selection_palette();
    steps.install_crash_alert();

    if (!steps.claim_single_instance()) {
      steps.notify_running_instance();
      return 0;
    }
    steps.listen_for_activation();
    steps.sweep_stale_print_jobs();
    steps.set_window_icon();

    if (!steps.live_database_exists()) {
      steps.show_missing_database_alert();
      return 0;
    }
    try {
      steps.start_daily_backup();
    } catch (...) {
      daily_copy::write_backup_failure(std::current_exception());
    }

    steps.prepare_main_window();
    steps.sync_authorization_session();
    steps.reveal_main_window();
    steps.mark_event_loop_active();
    return steps.exec_event_loop();
  } catch (...) {
    steps.report_startup_failure(std::current_exception());
    return STARTUP_FAILURE_EXIT_CODE;
  }
}

}  // namespace velkano::shell
