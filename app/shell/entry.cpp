#include "app/shell/entry.h"

#include "app/services/crash_handler.h"
#include "app/services/frame_pacing.h"
#include "app/ui_scale/ui_scale.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace velkano::shell {

int run_entry(int argc, char** argv) {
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
