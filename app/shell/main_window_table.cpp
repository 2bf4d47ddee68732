// Table interaction of the main window: the shared table view of the three table sections, its
// painting while the stage veil covers it, and the column sizing.
#include "app/shell/main_window.h"
#include "app/shell/stage_pages.h"

#include <QTimer>

namespace velkano::shell {

QWidget* MaterialDesignApp::make_table_view() {
  // Stage 1: the one table view of the three table sections (with its model). Until the kit's
  // table view exists the slot holds an empty page.
  return make_empty_page(this, "table_view");
}

void MaterialDesignApp::suspend_table_painting() {
  // While the veil covers the table, the view does not paint: rows are committed unseen.
  pages_.table_view->setUpdatesEnabled(false);
}

bool MaterialDesignApp::resume_table_painting() {
  if (!pages_.table_view->updatesEnabled()) {
    pages_.table_view->setUpdatesEnabled(true);
    pages_.table_view->repaint();
  }
  return true;  // the model is attached to the view
}

void MaterialDesignApp::_schedule_column_resize(int delay_ms) { table_.column_resize_timer->start(delay_ms); }

void MaterialDesignApp::_deferred_resize_columns() {
  // The column widths of the shown table section are set here once the table road renders rows.
}

}  // namespace velkano::shell
