#include "app/shell/entry.h"

#include "app/config/config.h"
#include "app/services/background/worker_loop.h"
#include "app/services/crash_handler.h"
#include "app/services/frame_pacing.h"
#include "app/services/performance/background_process.h"
#include "app/ui_scale/ui_scale.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace velkano::shell {

int run_entry(int argc, char** argv) {
  // A worker of the worker-process pool is told apart first, before anything reads the settings
  // or tunes the process for the interface: it gets the null settings store, the background
  // priority and the work loop, and never an application object of the interface.
  if (background::is_pool_worker_start(argc, argv)) {
    config::mark_worker_process();
    crash::install_process_exception_hook();
    performance::configure_background_process();
    return background::run_worker_loop(argc, argv);
  }

  // Qt reads the scale and the attributes when the application object starts, so these come
  // first, in every process this executable runs as.
  ui_scale::configure_ui_scale();
  frame_pacing::configure_pre_qt_60fps();
  crash::install_process_exception_hook();

  if (argc >= 2 && std::strcmp(argv[1], PRINT_WORKER_ARG) == 0) {
    std::fputs("Velkano: the print worker is not built yet\n", stderr);
    return 1;
  }

  crash::ExceptionGuardedApplication<QApplication> app(argc, argv);
  frame_pacing::configure_qt_60fps(&app);

  std::fputs("Velkano: the interface is not built yet\n", stderr);
  return 0;
}

}  // namespace velkano::shell
