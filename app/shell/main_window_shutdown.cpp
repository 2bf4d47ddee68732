// The one shutdown of the main window's background services.
#include "app/shell/main_window.h"

#include "app/features/printing/cell_print.h"
#include "app/features/printing/materials_page.h"
#include "app/features/printing/qr_generator_page.h"
#include "app/services/background/worker_pool.h"
#include "app/shell/update_download_task.h"
#include "app/ui/dialogs/messages.h"
#include "app/ui/dialogs/messages_download.h"

#include <QThreadPool>
#include <QTimer>

namespace velkano::shell {

namespace {

// A failing step is skipped: the shutdown always reaches its end.
void run_step(const std::function<void()>& step) noexcept {
  try {
    step();
  } catch (...) {
  }
}

}  // namespace

std::vector<std::function<void()>> MaterialDesignApp::page_shutdowns() {
  return {
      // Cell printing first: its listener stops and each of its two pools is waited for up to
      // 1000 ms, so no label is queued after it.
      [this] { pages_.cell_print_page->shutdown(); },
      // A code or materials print still running ends with the program: its child and folder go.
      [this] {
        if (auto* codes = qobject_cast<printing::QrGeneratorPage*>(pages_.qr_generator_page)) codes->shutdown();
      },
      [this] {
        if (auto* materials = qobject_cast<printing::PrintMaterialsPage*>(pages_.print_materials_page)) {
          materials->shutdown();
        }
      },
      // The statistics pages' loads and the change monitor's polling.
      [this] { stop_data_pages(); },
      // A printer enumeration still running (a hung spooler): its worker is stopped.
      [this] { pages_.settings_page->shutdown_printer_query(); },
  };
}

void MaterialDesignApp::_shutdown_background_services() {
  if (close_.shutdown_started) return;
  close_.shutdown_started = true;

  // The waiting table request first, so nothing submits a load while the pages end.
  run_step([this] { table_.pending_table_request.reset(); });
  for (const std::function<void()>& page_shutdown : page_shutdowns()) run_step(page_shutdown);
  // An open update card ends; a download still running is ignored when it reports.
  run_step([this] {
    update_.download_task = nullptr;
    update_.download_result.reset();
    if (update_.download_dialog) update_.download_dialog->finish();
    if (update_.dialog) update_.dialog->done(QDialog::Rejected);
  });
  run_step([this] {
    if (tray_.tray_icon) tray_.tray_icon->hide();
  });
  // Queued tasks of the global pool are dropped; running ones end on their own, unwaited.
  run_step([] { QThreadPool::globalInstance()->clear(); });
  run_step([this] {
    table_.db_poll_timer->stop();
    search_.adv_search_timer->stop();
    table_view_.column_resize_timer->stop();
    search_.warehouse_filter_timer->stop();
  });
  run_step([this] { _shutdown_worker_pools(); });
}

void MaterialDesignApp::_shutdown_worker_pools() {
  // The pools end their worker processes themselves without waiting for their work: each worker
  // is terminated, given 0.25 s, and killed when it is still alive. Replaced pools still draining
  // end the same way.
  std::unique_ptr<background::WorkerPool> pool = std::move(pools_.table_executor);
  if (pool) run_step([&pool] { pool->shutdown(); });
  for (const auto& retired : pools_.retired) run_step([&retired] { retired->shutdown(); });
  pools_.retired.clear();
}

}  // namespace velkano::shell
