// Construction of the main window: frame, header, stage, pages, overlays and the navigation bar.
#include "app/features/reviews/reviews_page.h"
#include "app/shell/content_reveal_overlay.h"
#include "app/shell/timing.h"
#include "app/shell/main_window.h"

#include "app/shell/sections.h"
#include "app/shell/stage_pages.h"

#include "app/features/printing/cell_print.h"
#include "app/features/printing/materials_page.h"
#include "app/features/printing/qr_generator_page.h"
#include "app/ui/plain_label.h"
#include "app/ui/widgets/feedback/toast.h"
#include "app/ui/widgets/loading/loading_indicator.h"
#include "app/ui/widgets/loading/loading_overlay.h"
#include "app/ui/widgets/menus/outlined_field.h"
#include "app/ui/widgets/ripple/selection_check_box.h"
#include "app/ui/widgets/titlebar/title_bar.h"
#include "app/ui/widgets/views/account_fab.h"
#include "app/ui/widgets/views/bottom_nav.h"
#include "app/ui/widgets/views/table_view.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace velkano::shell {

// Builds the fixed widget tree of the main window and wires its signals, step by step. The methods
// share state through the frame_, header_, pages_ and overlays_ members, and later steps use
// pointers set by earlier ones. The frame and header come first, then the stage, then the pages
// that fill it; build_overlays puts the stage into the content layout, and the navigation bar goes
// in last. Both vertical layouts are append-only here, so the order of calls is also the order
// from top to bottom. Qt parents own the widgets, and the members keep plain pointers for later
// use.
void MaterialDesignApp::build_frame() {
  frame_.central_widget = new QWidget(this);
  frame_.central_widget->setObjectName(QStringLiteral("MainContainer"));
  // Lets a style sheet rule paint the background of this container, which can be addressed by the
  // object name set above.
  frame_.central_widget->setAttribute(Qt::WA_StyledBackground, true);
  setCentralWidget(frame_.central_widget);
  auto* column = new QVBoxLayout(frame_.central_widget);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  frame_.title_bar = new ui::CustomTitleBar(this, QStringLiteral("Velkano - Dralvo"));
  column->addWidget(frame_.title_bar);

  frame_.content_area = new QWidget(frame_.central_widget);
  frame_.content_area->setObjectName(QStringLiteral("ContentArea"));
  frame_.content_area->setAttribute(Qt::WA_StyledBackground, true);
  auto* content = new QVBoxLayout(frame_.content_area);
  content->setContentsMargins(24, 0, 24, 0);
  content->setSpacing(0);
  build_header(frame_.content_area);
}

// Puts the title at the left, while the stretch after it pushes the filters, the search status and
// the search fields to the right. Those three start hidden. A hidden widget takes no room in a box
// layout, but the fixed gaps stay, so with all three hidden 14 + 10 = 24 px are still reserved at
// the right edge.
void MaterialDesignApp::build_header(QWidget* content_area) {
  auto* row_widget = new QWidget(content_area);
  row_widget->setObjectName(QStringLiteral("header_row"));
  row_widget->setMinimumHeight(48);
  auto* row = new QHBoxLayout(row_widget);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  frame_.title_label = new ui::PlainLabel(QStringLiteral("Загрузка..."), row_widget);
  frame_.title_label->setObjectName(QStringLiteral("title_label"));
  row->addWidget(frame_.title_label, 0, Qt::AlignVCenter);
  row->addStretch(1);

  header_.warehouse_filter_widget = new QWidget(row_widget);
  header_.warehouse_filter_widget->setObjectName(QStringLiteral("WarehouseFilterWidget"));
  header_.warehouse_filter_widget->setFixedHeight(40);
  auto* filters = new QHBoxLayout(header_.warehouse_filter_widget);
  filters->setContentsMargins(0, 0, 0, 0);
  filters->setSpacing(8);
  header_.filter_supplier =
      new ui::MaterialSelectionCheckBox(QStringLiteral("Поставщик"), header_.warehouse_filter_widget);
  header_.filter_expensive =
      new ui::MaterialSelectionCheckBox(QStringLiteral("Дорогостой"), header_.warehouse_filter_widget);
  // Both boxes are parented to the filter widget, so hiding or showing that one widget switches
  // the pair together.
  for (ui::MaterialSelectionCheckBox* box : {header_.filter_supplier, header_.filter_expensive}) {
    box->setCursor(Qt::PointingHandCursor);
    filters->addWidget(box);
  }
  header_.warehouse_filter_widget->hide();
  row->addWidget(header_.warehouse_filter_widget, 0, Qt::AlignVCenter);
  row->addSpacing(14);

  header_.search_status_label = new ui::PlainLabel(row_widget);
  header_.search_status_label->setObjectName(QStringLiteral("ItemSearchStatus"));
  header_.search_status_label->setFixedHeight(32);
  header_.search_status_label->setMaximumWidth(185);
  header_.search_status_label->setAlignment(Qt::AlignCenter);
  // The effect and its animation are local variables, so their object names are the handle by
  // which other code can find them under the label. The label owns both, and they go when it goes.
  // Duration and curve are set here, but no start or end value, and the animation is not started.
  auto* status_effect = new QGraphicsOpacityEffect(header_.search_status_label);
  status_effect->setObjectName(QStringLiteral("search_status_effect"));
  header_.search_status_label->setGraphicsEffect(status_effect);
  auto* status_anim = new QPropertyAnimation(status_effect, "opacity", header_.search_status_label);
  status_anim->setObjectName(QStringLiteral("search_status_anim"));
  status_anim->setDuration(180);
  status_anim->setEasingCurve(QEasingCurve::OutCubic);
  header_.search_status_label->hide();
  row->addWidget(header_.search_status_label, 0, Qt::AlignVCenter);
  row->addSpacing(10);

  header_.search_stack = new QStackedWidget(row_widget);
  header_.search_stack->setObjectName(QStringLiteral("search_stack"));
  header_.search_stack->setFixedHeight(48);
  // An empty page takes index 0 and so becomes the current one; the row of fields added further
  // down gets index 1. Showing the stack alone therefore reveals a blank area until the index is
  // switched.
  header_.search_stack->addWidget(new QWidget(header_.search_stack));
  header_.advanced_search_row = new QWidget(header_.search_stack);
  header_.advanced_search_row->setObjectName(QStringLiteral("advanced_search_row"));
  auto* fields = new QHBoxLayout(header_.advanced_search_row);
  fields->setContentsMargins(0, 0, 0, 0);
  fields->setSpacing(10);
  header_.search_cell = make_search_field(QStringLiteral("Ячейка"), 4);
  header_.search_id = make_search_field(QStringLiteral("ID Клиента"), 10);
  header_.search_phone = make_search_field(QStringLiteral("Телефон"), 4);
  header_.search_item_name = make_search_field(QStringLiteral("Название товара"), 0);
  // Fixed widths keep the row steady whatever is typed: four fields of 150 px with three gaps of
  // 10 px make 630 px.
  for (ui::OutlinedSearchLineEdit* field :
       {header_.search_cell, header_.search_id, header_.search_phone, header_.search_item_name}) {
    field->setParent(header_.advanced_search_row);
    field->setFixedWidth(150);
    fields->addWidget(field);
  }
  header_.search_stack->addWidget(header_.advanced_search_row);
  header_.search_stack->hide();
  row->addWidget(header_.search_stack, 0, Qt::AlignRight | Qt::AlignVCenter);

  // The cast is unchecked and is needed because addSpacing is not part of QLayout. It holds
  // because build_frame installs a QVBoxLayout on the content area before calling this method; any
  // other layout type there would make the cast invalid.
  static_cast<QVBoxLayout*>(content_area->layout())->addWidget(row_widget);
  static_cast<QVBoxLayout*>(content_area->layout())->addSpacing(18);
}

namespace {

// The stage shows one page at a time in the room the window's fixed size leaves below the
// header, whatever the pages would prefer; so it asks none of them for a size. Without this, Qt
// sized the stage from every page at every restyle (a theme switch), measuring each word-wrapped
// text of each page for a height that could not change the window.
class StageStack final : public QStackedWidget {
 public:
  using QStackedWidget::QStackedWidget;
  // Answering false keeps the parent layout from asking for a height at a given width, a question
  // the stacked layout would otherwise pass on to its pages.
  bool hasHeightForWidth() const override { return false; }
  // Zero is a valid size in Qt, unlike a default QSize, so the layout takes it as a real wish for
  // no room. The stage gets its actual size from the stretch factor given in build_overlays.
  QSize sizeHint() const override { return {0, 0}; }
  QSize minimumSizeHint() const override { return {0, 0}; }
};

}  // namespace

// Creates the stage as a child of the content area without placing it in a layout yet. The first
// widget added becomes the current page, so the spinner container must go in before the table.
void MaterialDesignApp::build_stage() {
  frame_.stage = new StageStack(frame_.content_area);
  frame_.stage->setObjectName(QStringLiteral("stage"));

  // Stage 0 stands until the first section opens: an indicator that is never started paints
  // nothing and costs no frames.
  pages_.spinner_container = new QWidget(frame_.stage);
  pages_.spinner_container->setObjectName(QStringLiteral("spinner_container"));
  auto* centre = new QVBoxLayout(pages_.spinner_container);
  pages_.spinner = new ui::MaterialLoadingIndicator(pages_.spinner_container);
  centre->addWidget(pages_.spinner, 0, Qt::AlignCenter);
  frame_.stage->addWidget(pages_.spinner_container);

  pages_.table_view = make_table_view();
  frame_.stage->addWidget(pages_.table_view);
}

// Runs after build_stage, since the loop adds to the stage, and before anything looks up a page by
// its index.
void MaterialDesignApp::build_pages() {
  // Each page takes the window as its only constructor argument; a page that is not built yet
  // holds its slot with an empty page of the same name.
  build_data_pages();
  pages_.qr_generator_page = new printing::QrGeneratorPage(this);
  pages_.cell_print_page = new printing::CellPrintPage(this);
  pages_.print_materials_page = new printing::PrintMaterialsPage(this);
  pages_.reviews_page = new reviews::ReviewsPage(this);
  // A braced list in a range-for needs one common element type. The cell print page is held by its
  // concrete type, which the connections below rely on, so it alone is cast to QWidget*.
  for (QWidget* page :
       {pages_.pvz_stats_page, pages_.delivery_analytics_page, pages_.db_selector_page, pages_.dev_console_page,
        pages_.qr_generator_page, static_cast<QWidget*>(pages_.cell_print_page), pages_.print_materials_page,
        pages_.reviews_page}) {
    // Adding a page hands it over to the stage as its new parent and gives it the next free index.
    // Pages follow the list order, so inserting one in the middle shifts the index of those after
    // it.
    frame_.stage->addWidget(page);
  }
  // The settings page is not added to the stage and so has no stage index.
  pages_.settings_page = new print_settings::SettingsPage(this);
  // A test print makes a round trip: the settings page asks, the cell print page prints, and its
  // engine reports the result back to the settings page. Both pages must exist before these two
  // connections are made.
  connect(pages_.settings_page, &print_settings::SettingsPage::testPrintRequested, pages_.cell_print_page,
          &printing::CellPrintPage::print_test_label);
  connect(pages_.cell_print_page->engine(), &printing::CellAutoprintEngine::test_label_finished, pages_.settings_page,
          &print_settings::SettingsPage::testPrintFinished);
}

// Joins the stage to the content area and the content area to the window column, then creates the
// overlays. It must run before build_navigation_bar, which appends to the same column; otherwise
// the bar would land above the content.
void MaterialDesignApp::build_overlays() {
  // Stretch 1 gives the stage the height left under the header, which it needs because its own
  // size hints are zero.
  static_cast<QVBoxLayout*>(frame_.content_area->layout())->addWidget(frame_.stage, 1);
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(frame_.content_area);
  static_cast<QVBoxLayout*>(frame_.central_widget->layout())->addLayout(row, 1);

  // This overlay is a child of the content area and is clipped to it, while the two loading
  // overlays below belong to the central widget and can reach beyond the content.
  overlays_.content_reveal_overlay = new ContentRevealOverlay(frame_.content_area);

  overlays_.stage_loading_overlay = new ui::MaterialLoadingOverlay(frame_.central_widget, 0, frame_.content_area);
  overlays_.stage_loading_overlay->setObjectName(QStringLiteral("stage_loading_overlay"));
  // In this order: the held rows are committed under the veil, the view is attached and
  // painted again, then the reveal starts.
  connect(overlays_.stage_loading_overlay, &ui::MaterialLoadingOverlay::ready_to_reveal, this,
          &MaterialDesignApp::_commit_pending_table_render);
  // Qt calls directly connected slots in the order they were connected, so the sequence of these
  // statements is what enforces the order described above.
  connect(overlays_.stage_loading_overlay, &ui::MaterialLoadingOverlay::ready_to_reveal, this,
          &MaterialDesignApp::_restore_table_updates);
  connect(overlays_.stage_loading_overlay, &ui::MaterialLoadingOverlay::ready_to_reveal, this,
          &MaterialDesignApp::_start_stage_reveal);
  // The same rule applies once the overlay has gone: the stage is made sure to be revealed before
  // the section is told it is shown.
  connect(overlays_.stage_loading_overlay, &ui::MaterialLoadingOverlay::hidden, this,
          &MaterialDesignApp::_ensure_stage_revealed);
  connect(overlays_.stage_loading_overlay, &ui::MaterialLoadingOverlay::hidden, this,
          &MaterialDesignApp::_tell_section_shown);

  overlays_.client_code_loading_overlay = new ui::MaterialLoadingOverlay(frame_.central_widget);
  overlays_.client_code_loading_overlay->setObjectName(QStringLiteral("client_code_loading_overlay"));
  overlays_.client_code_loading_overlay->_minimum_total_ms = 500;
  overlays_.client_code_loading_overlay->_indicator_out_ms = 45;
  overlays_.client_code_loading_overlay->_fade_out_ms = 80;
  nav_.loading_action.clear();
}

// Appends the bar without stretch, so it keeps its own height while the content row above takes
// the rest.
void MaterialDesignApp::build_navigation_bar() {
  frame_.bottom_nav = new ui::MaterialBottomNav(frame_.central_widget);
  frame_.bottom_nav->setObjectName(QStringLiteral("bottom_nav"));
  static_cast<QVBoxLayout*>(frame_.central_widget->layout())->addWidget(frame_.bottom_nav);
  connect(frame_.bottom_nav, &ui::MaterialBottomNav::itemSelected, this, &MaterialDesignApp::handle_nav_action);

  frame_.account_fab = new ui::MaterialAccountFab(frame_.central_widget);
  frame_.account_fab->setObjectName(QStringLiteral("account_fab"));
  connect(frame_.account_fab, &ui::MaterialAccountFab::clicked, this, &MaterialDesignApp::open_wb_account_switcher);
  // The account button is in no layout, so it has to be positioned by hand. The call is deferred
  // because the geometry is not settled while the window is still being built.
  call_later(this, 0, [](MaterialDesignApp* w) { w->_position_account_fab(); });
}

}  // namespace velkano::shell
