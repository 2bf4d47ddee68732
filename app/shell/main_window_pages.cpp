// The data pages of the main window's stage: the PVZ statistics (2), the delivery analytics (3),
// the archive (4) and the change monitor (5): their construction and what navigation, refresh,
// theme, database switch and shutdown call on them.
#include "app/config/config.h"
#include "app/features/database/db_selector_page.h"
#include "app/features/developer/dev_console_page.h"
#include "app/features/statistics/delivery_analytics_page.h"
#include "app/features/statistics/pvz_stats_page.h"
#include "app/shell/main_window.h"
#include "app/shell/sections.h"
#include "app/ui/widgets/feedback/toast.h"

namespace velkano::shell {

namespace {

// Data pages are held as plain widgets and cast back to their own type at each use, so a page that
// is null or of another type is passed over. A load starts in load_data_page under a loading veil
// raised by the caller. If the page reports a load under way, the veil stays until load_finished
// reaches _on_data_page_loaded; otherwise it ends at once. A database switch drops the cached
// state before it loads anything again.
stats::PvzStatsPage* pvz_page(QWidget* page) { return qobject_cast<stats::PvzStatsPage*>(page); }
stats::DeliveryAnalyticsPage* analytics_page(QWidget* page) {
  return qobject_cast<stats::DeliveryAnalyticsPage*>(page);
}
archive::DbSelectorPage* archive_page(QWidget* page) { return qobject_cast<archive::DbSelectorPage*>(page); }
developer::DevConsolePage* monitor_page(QWidget* page) { return qobject_cast<developer::DevConsolePage*>(page); }

}  // namespace

void MaterialDesignApp::build_data_pages() {
  auto* pvz = new stats::PvzStatsPage(this);
  // The signal carries only the outcome, so the lambda adds the section key that the shared
  // handler needs.
  connect(pvz, &stats::PvzStatsPage::load_finished, this,
          [this](bool loaded) { _on_data_page_loaded(QString::fromLatin1(ACTION_PVZ_STATS), loaded); });
  pages_.pvz_stats_page = pvz;
  auto* analytics = new stats::DeliveryAnalyticsPage(this);
  connect(analytics, &stats::DeliveryAnalyticsPage::load_finished, this,
          [this](bool loaded) { _on_data_page_loaded(QString::fromLatin1(ACTION_DELIVERY_ANALYTICS), loaded); });
  pages_.delivery_analytics_page = analytics;
  auto* archive = new archive::DbSelectorPage(this);
  connect(archive, &archive::DbSelectorPage::db_switched, this, &MaterialDesignApp::_on_db_switched);
  pages_.db_selector_page = archive;
  pages_.dev_console_page = new developer::DevConsolePage(this);
}

// Returns whether the key belongs to a data page, not whether a load succeeded or even started. On
// false the veil is left alone, and refresh_data ends it and shows the notice itself.
bool MaterialDesignApp::load_data_page(const QString& key, bool force) {
  if (key == QLatin1String(ACTION_PVZ_STATS)) {
    if (stats::PvzStatsPage* page = pvz_page(pages_.pvz_stats_page); page && page->load_stats(force)) return true;
  } else if (key == QLatin1String(ACTION_DELIVERY_ANALYTICS)) {
    if (auto* page = analytics_page(pages_.delivery_analytics_page); page && page->load_analytics(force)) return true;
  } else if (key == QLatin1String(ACTION_DB_SELECTOR)) {
    if (archive::DbSelectorPage* page = archive_page(pages_.db_selector_page)) page->load_dbs();
  } else {
    return false;
  }
  // The shown result stands: the veil ends now.
  _finish_stage_loading(key);
  return true;
}

void MaterialDesignApp::_on_data_page_loaded(const QString& key, bool loaded) {
  _finish_stage_loading(key, 0);
  if (nav_.refresh_outcome_owed != key) return;
  // Cleared before the section check, so the debt is settled even when the user has moved on:
  // refresh the PVZ statistics, open the archive before the load ends, and no late notice appears
  // there.
  nav_.refresh_outcome_owed.clear();
  if (nav_.current_action == key) show_refresh_outcome(loaded);
}

void MaterialDesignApp::restyle_data_pages() {
  // Both statistics pages, whichever section is on screen, so neither opens later in the old
  // theme's colours.
  if (stats::PvzStatsPage* page = pvz_page(pages_.pvz_stats_page)) page->refresh_theme();
  if (auto* page = analytics_page(pages_.delivery_analytics_page)) page->refresh_theme();
  if (developer::DevConsolePage* page = monitor_page(pages_.dev_console_page)) page->update_style();
}

void MaterialDesignApp::stop_data_pages() {
  if (developer::DevConsolePage* page = monitor_page(pages_.dev_console_page)) page->stop_monitoring();
}

void MaterialDesignApp::_on_db_switched() {
  // Nothing of the other file may show: sizes, signature, cached payloads and figures go.
  table_view_.columns_resized_for.clear();
  // Taken from the newly active file, so the next change poll does not mistake the switch itself
  // for a change and reload once more.
  table_.last_db_signature = _database_signature();
  table_.table_payload_cache.clear();
  table_.pending_table_request.reset();
  clear_client_code_cache();
  invalidate_data_pages();
  const QString key = nav_.current_action;
  // With the archive on screen nothing is reloaded here; the caches are already dropped.
  if (key.isEmpty() || key == QLatin1String(ACTION_DB_SELECTOR)) return;
  if (key == QLatin1String(ACTION_PVZ_STATS) || key == QLatin1String(ACTION_DELIVERY_ANALYTICS)) {
    // The veil goes up before the load because load_data_page may end it straight away.
    _begin_stage_loading(key);
    load_data_page(key, true);
    return;
  }
  refresh_data(false, true);
}

void MaterialDesignApp::invalidate_data_pages() {
  if (stats::PvzStatsPage* page = pvz_page(pages_.pvz_stats_page)) page->invalidate_cache();
  if (auto* page = analytics_page(pages_.delivery_analytics_page)) page->invalidate_cache();
}

}  // namespace velkano::shell
