// Table interaction of the main window: the shared table view of the three table sections, the
// render of a payload into its model, its painting while the stage veil covers it, and where a
// click on a cell leads.
#include "app/data/models/table_model.h"
#include "app/services/product_page.h"
#include "app/shell/dialogs/detail_factory.h"
#include "app/shell/main_window.h"
#include "app/shell/sections.h"
#include "app/shell/timing.h"
#include "app/ui/dialogs/base.h"
#include "app/ui/widgets/feedback/toast.h"
#include "app/ui/widgets/loading/loading_overlay.h"
#include "app/ui/widgets/ripple/selection_check_box.h"
#include "app/ui/widgets/tooltips/tooltip.h"
#include "app/ui/widgets/views/table_view.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTimer>

namespace velkano::shell {

namespace {

constexpr int kDetailsDialogDelayMs = 17;

}  // namespace

ui::RippledTableView* MaterialDesignApp::make_table_view() {
  auto* view = new ui::RippledTableView(this);
  view->setObjectName(QStringLiteral("table_view"));
  QHeaderView* header = view->horizontalHeader();
  header->setStretchLastSection(true);
  header->setMinimumSectionSize(42);
  header->setDefaultSectionSize(200);
  header->setFixedHeight(48);
  header->setSortIndicatorShown(true);
  // No sort until the user clicks a header: the rows come in the loader's order.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  view->verticalHeader()->hide();
  view->verticalHeader()->setDefaultSectionSize(52);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  view->setShowGrid(false);
  view->setAlternatingRowColors(true);
  view->setWordWrap(false);
  view->setTextElideMode(Qt::ElideRight);
  view->setSortingEnabled(true);
  // The toast is made after the stage; the copy notice reads it when it is shown.
  connect(view, &ui::RippledTableView::cell_copied, this,
          [this](const QString& value) { overlays_.toast->show_msg(QStringLiteral("Скопировано: ") + value); });
  connect(view, &ui::RippledTableView::clicked, this, &MaterialDesignApp::on_table_click);
  pages_.table_view = view;
  attach_table_model();
  return view;
}

void MaterialDesignApp::attach_table_model() {
  ui::RippledTableView* view = pages_.table_view;
  if (view->model() == table_view_.model) return;
  // Every model given to a view brings a new selection model; the old one is the window's to free.
  QItemSelectionModel* old_selection = view->selectionModel();
  view->setModel(table_view_.model);
  if (old_selection != nullptr && old_selection != view->selectionModel()) old_selection->deleteLater();
}

void MaterialDesignApp::detach_table_model() {
  ui::RippledTableView* view = pages_.table_view;
  if (view->model() == nullptr) return;
  QItemSelectionModel* old_selection = view->selectionModel();
  view->setModel(nullptr);
  if (old_selection != nullptr && old_selection != view->selectionModel()) old_selection->deleteLater();
}

void MaterialDesignApp::suspend_table_painting() {
  // While the veil covers the table, the view does not paint: rows are committed unseen.
  pages_.table_view->viewport()->setUpdatesEnabled(false);
}

bool MaterialDesignApp::resume_table_painting() {
  QWidget* viewport = pages_.table_view->viewport();
  if (!viewport->updatesEnabled()) {
    viewport->setUpdatesEnabled(true);
    viewport->update();
  }
  return pages_.table_view->model() != nullptr;
}

void MaterialDesignApp::render_table_data(const PendingTableRender& render, bool during_reveal) {
  const QString& section = nav_.current_action;
  if (section.isEmpty() || table_.current_loading_action != section) return;
  const bool silent = !during_reveal;
  ui::RippledTableView* view = pages_.table_view;
  ui::MaterialLoadingOverlay* veil = overlays_.stage_loading_overlay;

  if (!render.keep_shown) {
    const int vertical = view->verticalScrollBar()->value();
    const int horizontal = view->horizontalScrollBar()->value();
    const data::table::TablePayload& payload = *render.payload;

    table_view_.columns = find_column_roles(section, payload.headers);
    const QSet<int> interactive = interactive_columns(section, table_view_.columns);
    view->set_copy_blocked_columns(interactive);
    view->set_clickable_columns(interactive);

    // The reset of a veiled commit happens without a view; the reveal attaches it again.
    if (!silent && veil->isVisible() && view->model() == table_view_.model) detach_table_model();
    suspend_table_painting();
    data::HighSpeedTableModel* model = table_view_.model;
    const int columns_before = model->columnCount();
    const std::vector<QString> headers_before = model->headers();
    const bool status_row_before = table_view_.status_row_shown;
    model->update_payload(render.payload, render.sorted_as_shown);
    table_view_.shown_section = section;
    table_view_.status_row_shown = payload.kind != data::TableKind::Rows;
    if (section == QLatin1String(ACTION_WAREHOUSE_BUYERS)) {
      model->apply_warehouse_item_filter(header_.filter_supplier->isChecked(), header_.filter_expensive->isChecked());
    }
    if (any_search_text()) _apply_advanced_filter(false);
    if (silent || !veil->isVisible()) resume_table_painting();
    // Widths made for other columns (a status row before the real rows) do not fit these.
    if (model->columnCount() != columns_before || model->headers() != headers_before ||
        table_view_.status_row_shown != status_row_before) {
      table_view_.columns_resized_for.clear();
    }

    view->verticalScrollBar()->setValue(vertical);
    view->horizontalScrollBar()->setValue(horizontal);
  }

  if (!silent) {
    animate_stage_transition(kTableStage);
    // A section that RU Zadar held has not failed: it says so in its status row and loads by
    // itself at the change poll's next tick, so neither "Обновлено" nor a failure is told.
    if (!render.passing) show_refresh_outcome(!render.failed);
  }
  // A silent reload of the section with the same columns keeps the widths the operator sees.
  if (table_view_.columns_resized_for != section) {
    table_view_.columns_resized_for = section;
    _schedule_column_resize();
  }
}

void MaterialDesignApp::on_table_click(const QModelIndex& index) {
  const QString section = nav_.current_action;
  if (section.isEmpty() || !index.isValid() || !is_table_section(section)) return;
  const data::HighSpeedTableModel* model = table_view_.model;
  const int row = index.row();
  const ClickRoute route = route_table_click(
      section, table_view_.columns, index.column(),
      [model, row](int column) -> const data::TableCell& { return model->get_full_text(row, column); });
  if (const auto* toast = std::get_if<ToastRequest>(&route)) {
    overlays_.toast->show_msg(toast->text);
  } else if (const auto* code = std::get_if<ClientCodeRequest>(&route)) {
    _start_client_code_loading(code->client_id, code->phone);
  } else if (const auto* detail = std::get_if<DetailRequest>(&route)) {
    if (const auto* product = std::get_if<ProductDetails>(detail)) {
      _queue_product_details(product->product);
    } else {
      open_detail_card(*detail);
    }
  } else if (const auto* page = std::get_if<ProductPageRequest>(&route)) {
    open_product_page(page->article);
  }
}

void MaterialDesignApp::open_product_page(const QString& article) {
  // Only an article number makes a page address; any other cell text opens nothing.
  if (!product_page::product_page_url(article)) return;
  if (product_page::open_product_page(article, *table_view_.shell_opener)) {
    overlays_.toast->show_msg(QStringLiteral("Открыта страница товара"));
  } else {
    overlays_.toast->show_msg(QStringLiteral("Не удалось открыть страницу товара"));
  }
}

void MaterialDesignApp::open_detail_card(const DetailRequest& request) {
  _queue_details_dialog([this, request]() -> ui::AnimatedDialog* {
    if (table_view_.detail_card_builder) return table_view_.detail_card_builder(request);
    return build_detail_dialog(request, overlays_.toast, this);
  });
}

void MaterialDesignApp::_queue_product_details(const data::ProductMeta& product) {
  // The card gets the record as it was at the click.
  open_detail_card(DetailRequest{ProductDetails{product}});
}

void MaterialDesignApp::_queue_details_dialog(DetailsDialogFactory factory) {
  if (table_view_.details_dialog_pending) return;
  table_view_.details_dialog_pending = true;
  if (ui::MaterialTooltip* tip = ui::MaterialTooltip::existing()) tip->hide_tip();
  call_later(this, kDetailsDialogDelayMs, [factory = std::move(factory)](MaterialDesignApp* w) {
    QPointer<MaterialDesignApp> window(w);
    try {
      QPointer<ui::AnimatedDialog> dialog = factory ? factory() : nullptr;
      if (dialog) {
        dialog->exec();
        if (dialog) dialog->deleteLater();
      }
    } catch (...) {
      if (window) window->overlays_.toast->show_msg(QStringLiteral("Не удалось открыть данные"));
    }
    // The window may have gone while the dialog's own loop ran.
    if (window) window->table_view_.details_dialog_pending = false;
  });
}

}  // namespace velkano::shell
