// Data refresh of the main window: the user's refresh, the refresh of the section on screen and
// the 300 ms change poll of the active database.
#include "app/config/config.h"
#include "app/features/printing/cell_print.h"
#include "app/features/reviews/reviews_page.h"
#include "app/services/background/work_functions.h"
#include "app/services/background/worker_pool.h"
#include "app/shell/timing.h"
#include "app/shell/main_window.h"
#include "app/shell/sections.h"
#include "app/ui/widgets/feedback/toast.h"

#include <QPointer>

#include <algorithm>

namespace velkano::shell {

void MaterialDesignApp::request_refresh() {
  const QString key = nav_.current_action;
  if (key.isEmpty()) return;
  _begin_stage_loading(key);
  call_later(this, kSectionWorkDelayMs, [key](MaterialDesignApp* w) {
    if (w->nav_.current_action == key) w->refresh_data(false, true);
  });
}

void MaterialDesignApp::refresh_data(bool silent, bool force) {
  const QString key = nav_.current_action;
  if (key.isEmpty()) return;
  // Silent refreshes are the table sections' own (change poll, phone rule): for any other
  // section, and while the window cannot be seen, they change nothing.
  if (silent && (!is_table_section(key) || !isVisible())) return;
  if (is_table_section(key)) {
    if (!silent) _begin_stage_loading(key);
    request_table(key, silent, force);
    return;
  }
  _begin_stage_loading(key);
  // A section that loads tells what its load came to once it has ended, never before: no
  // "Обновлено" over a load that failed or is still running.
  if (key == QLatin1String(ACTION_REVIEWS)) {
    if (auto* reviews = qobject_cast<reviews::ReviewsPage*>(pages_.reviews_page)) {
      QPointer<reviews::ReviewsPage> page(reviews);
      reviews->load_reviews(
          [this, key, page] {
            if (nav_.current_action != key) return;
            _finish_stage_loading(key);
            // Without a session nothing was read (the authorisation form stands): no notice.
            if (page && page->last_load_outcome() != reviews::ReviewsPage::LoadOutcome::NotLoaded)
              show_refresh_outcome(page->last_load_outcome() == reviews::ReviewsPage::LoadOutcome::Loaded);
          },
          false, this);
      return;
    }
  }
  // The statistics pages always load on a refresh; their load_finished tells the outcome.
  if (key == QLatin1String(ACTION_PVZ_STATS) || key == QLatin1String(ACTION_DELIVERY_ANALYTICS))
    nav_.refresh_outcome_owed = key;
  // The archive lists its copies again without a notice.
  if (load_data_page(key, true)) return;
  // The sections with nothing to load (and the pages not built yet) stand refreshed as they are,
  // except cell printing while its card says that RU Zadar's file cannot be read and nothing
  // prints: the notice tells the card's truth.
  const bool cell_data_unreadable = key == QLatin1String(ACTION_CELL_PRINT) && pages_.cell_print_page &&
                                    pages_.cell_print_page->engine()->live_data_unreadable();
  _finish_stage_loading(key);
  show_refresh_outcome(!cell_data_unreadable);
}

void MaterialDesignApp::show_refresh_outcome(bool loaded) {
  // The same words as the table sections' own notice after a load.
  overlays_.toast->show_msg(loaded ? QStringLiteral("Обновлено") : QStringLiteral("Не удалось открыть данные"));
}

void MaterialDesignApp::_restart_table_executor() {
  std::unique_ptr<background::WorkerPool> old = std::move(pools_.table_executor);
  pools_.table_executor = pools_.factory();
  pools_.table_warm_future = pools_.table_executor->submit(background::warm_process_item());
  if (!old) return;
  // The old pool takes no more work and cancels what waits in it; what runs there finishes and
  // its result still arrives through the usual completion path. It is freed once drained.
  background::WorkerPool* retiring = old.get();
  pools_.retired.push_back(std::move(old));
  retiring->retire([this, retiring] {
    call_later(this, 0, [retiring](MaterialDesignApp* w) {
      auto& retired = w->pools_.retired;
      retired.erase(std::remove_if(retired.begin(), retired.end(),
                                   [retiring](const auto& pool) { return pool.get() == retiring; }),
                    retired.end());
    });
  });
}

std::unique_ptr<background::WorkerPool> MaterialDesignApp::make_printer_pool() {
  if (close_.shutdown_started) return nullptr;
  return pools_.printer_factory();
}

db::DatabaseSignature MaterialDesignApp::_database_signature() const {
  return db::database_signature(config::ACTIVE_DB_PATH());
}

void MaterialDesignApp::_poll_database_changes() {
  if (!isVisible()) return;
  if (!is_table_section(nav_.current_action)) return;  // the statistics pages are never polled
  const db::DatabaseSignature now = _database_signature();
  if (table_.last_db_signature == now) return;
  // A running load, or one whose rows wait for the veil's reveal, is seen through first; a
  // later tick looks again.
  if (table_load_running() || table_.pending_table_render) return;
  refresh_data(true, false);
}

}  // namespace velkano::shell
