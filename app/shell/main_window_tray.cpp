// Closing and shutdown of the main window.
#include "app/shell/main_window.h"

#include "app/features/printing/cell_print.h"
#include "app/features/printing/materials_page.h"
#include "app/features/printing/qr_generator_page.h"
#include "app/services/background/worker_pool.h"

#include <QCloseEvent>
#include <QThreadPool>
#include <QTimer>

namespace velkano::shell {

void MaterialDesignApp::_setup_system_tray() {
  // The tray icon and its menu are set up here when the runtime services start, once the tray
  // behaviour exists; until then a close ends the program.
}

void MaterialDesignApp::closeEvent(QCloseEvent* event) {
  // Without a tray icon every close is a real one.
  _shutdown_background_services();
  event->accept();
}

void MaterialDesignApp::_shutdown_background_services() {
  if (close_.shutdown_started) return;
  close_.shutdown_started = true;
  pages_.cell_print_page->shutdown();
  if (auto* codes = qobject_cast<printing::QrGeneratorPage*>(pages_.qr_generator_page)) codes->shutdown();
  // A materials job still running is ended with the program: its child and folder go with it.
  if (auto* materials = qobject_cast<printing::PrintMaterialsPage*>(pages_.print_materials_page)) materials->shutdown();
  QThreadPool::globalInstance()->clear();
  table_.db_poll_timer->stop();
  table_.pending_table_request.reset();
  table_view_.column_resize_timer->stop();
  search_.adv_search_timer->stop();
  search_.warehouse_filter_timer->stop();
  // The pool ends its worker processes itself: terminated, given a short while, then killed.
  if (std::unique_ptr<background::WorkerPool> pool = std::move(pools_.table_executor)) pool->shutdown();
  for (const auto& pool : pools_.retired) pool->shutdown();
  pools_.retired.clear();
}

}  // namespace velkano::shell
