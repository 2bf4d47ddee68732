// Lets one exception escape a slot ("slot") or a pool task ("pool"), through the same guards
// as the program, then exits 0. The crash-journal tests run it as a child process.
#include "app/services/crash_handler.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <cstring>
#include <stdexcept>

int main(int argc, char** argv) {
  velkano::crash::install_process_exception_hook();
  velkano::crash::ExceptionGuardedApplication<QCoreApplication> app(argc, argv);
  const char* mode = argc > 1 ? argv[1] : "slot";
  if (std::strcmp(mode, "slot") == 0) {
    QTimer::singleShot(0, &app, [] { throw std::runtime_error("escaped from a slot"); });
    QTimer::singleShot(50, &app, [] { QCoreApplication::exit(0); });
    return app.exec();
  }
  QThreadPool::globalInstance()->start(
      [] { velkano::crash::run_guarded([] { throw std::logic_error("escaped from a pool task"); }); });
  QThreadPool::globalInstance()->waitForDone();
  return 0;
}
