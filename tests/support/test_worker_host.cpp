// A worker host for the pool tests: with the pool's worker argument it runs the work loop like
// the program does, with the test work functions added; with ORPHAN_PARENT_ARG it is the parent
// of a one-worker pool that the test kills.
#include "app/config/config.h"
#include "app/services/background/process_pool.h"
#include "app/services/background/work_functions.h"
#include "app/services/background/worker_loop.h"
#include "app/services/crash_handler.h"
#include "app/services/performance/background_process.h"
#include "tests/support/pool_test_support.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  using namespace velkano;
  test_support::register_test_work_functions();
  if (background::is_pool_worker_start(argc, argv)) {
    config::mark_worker_process();
    crash::install_process_exception_hook();
    performance::configure_background_process();
    return background::run_worker_loop(argc, argv);
  }
  if (argc >= 2 && std::strcmp(argv[1], test_support::ORPHAN_PARENT_ARG) == 0) {
    QCoreApplication app(argc, argv);
    background::ProcessPoolOptions options;
    options.program = QCoreApplication::applicationFilePath();
    options.size = 1;
    auto* pool = new background::ProcessWorkerPool(options, &app);
    const auto future = pool->submit(background::warm_process_item());
    future.add_done_callback([pool](const background::WorkFuture&) {
      const auto pids = pool->worker_pids();
      std::printf("%lld\n", pids.empty() ? -1LL : static_cast<long long>(pids.front()));
      std::fflush(stdout);
    });
    return app.exec();
  }
  std::fputs("test_worker_host: unknown mode\n", stderr);
  return 2;
}
