// Table interaction of the main window: the shared table view of the three table sections, its
// painting while the stage veil covers it, and the column sizing.
#include "app/shell/main_window.h"
#include "app/ui/widgets/feedback/toast.h"
#include "app/ui/widgets/views/table_view.h"

#include <QHeaderView>
#include <QTimer>

namespace velkano::shell {

ui::RippledTableView* MaterialDesignApp::make_table_view() {
  auto* view = new ui::RippledTableView(this);
  view->setObjectName(QStringLiteral("table_view"));
  QHeaderView* header = view->horizontalHeader();
  header->setStretchLastSection(true);
  header->setMinimumSectionSize(42);
  header->setDefaultSectionSize(200);
  header->setFixedHeight(48);
  header->setSortIndicatorShown(true);
  view->verticalHeader()->hide();
  view->verticalHeader()->setDefaultSectionSize(52);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  view->setShowGrid(false);
  view->setAlternatingRowColors(true);
  view->setWordWrap(false);
  view->setTextElideMode(Qt::ElideRight);
  view->setSortingEnabled(true);
  // The toast is made after the stage; the copy notice reads it when it is shown.
  connect(view, &ui::RippledTableView::cell_copied, this, [this](const QString& value) {
    overlays_.toast->show_msg(QStringLiteral("Скопировано: ") + value);
  });
  // The table model of the three sections and the click routing attach here with the table road.
  return view;
}

void MaterialDesignApp::suspend_table_painting() {
  // While the veil covers the table, the view does not paint: rows are committed unseen.
  pages_.table_view->viewport()->setUpdatesEnabled(false);
}

bool MaterialDesignApp::resume_table_painting() {
  QWidget* viewport = pages_.table_view->viewport();
  if (!viewport->updatesEnabled()) {
    viewport->setUpdatesEnabled(true);
    viewport->repaint();
  }
  return pages_.table_view->model() != nullptr;
}

void MaterialDesignApp::_schedule_column_resize(int delay_ms) { table_.column_resize_timer->start(delay_ms); }

void MaterialDesignApp::_deferred_resize_columns() {
  // The column widths of the shown table section are set here once the table road renders rows.
}

}  // namespace velkano::shell
