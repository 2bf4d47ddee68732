// Theme of the main window: the restyling of everything long-lived for CURRENT_THEME.
#include "app/config/config.h"
#include "app/features/reviews/reviews_page.h"
#include "app/shell/main_window.h"

#include "app/features/printing/cell_print.h"
#include "app/features/printing/materials_page.h"
#include "app/features/printing/qr_generator_page.h"
#include "app/ui/styles.h"
#include "app/ui/widgets/feedback/toast.h"
#include "app/ui/widgets/menus/outlined_field.h"
#include "app/ui/widgets/ripple/selection_check_box.h"
#include "app/ui/widgets/titlebar/title_bar.h"
#include "app/ui/widgets/titlebar/titlebar_buttons.h"
#include "app/ui/widgets/views/account_fab.h"
#include "app/ui/widgets/views/bottom_nav.h"

#include <QApplication>
#include <QLabel>

namespace velkano::shell {

namespace {

QString search_status_style(bool dark) {
  return QStringLiteral(
             "QLabel#ItemSearchStatus { background-color: %1; border: 1px solid %2; color: %3; border-radius: 10px;"
             " padding: 0px 10px; font-size: 11px; font-weight: 600; }")
      .arg(dark ? QStringLiteral("#252528") : QStringLiteral("#F2F2F7"),
           dark ? QStringLiteral("#343438") : QStringLiteral("#E2E2E7"),
           dark ? QStringLiteral("#C7C7CC") : QStringLiteral("#636366"));
}

}  // namespace

void MaterialDesignApp::apply_theme() {
  const QString theme = config::CURRENT_THEME();
  const bool dark = ui::is_dark_theme(theme);
  ui::apply_text_selection_palette(qApp, theme);
  setStyleSheet(ui::get_app_stylesheet(theme));

  ui::CustomTitleBar* bar = frame_.title_bar;
  bar->btn_min()->update_style();
  bar->btn_close()->update_style();
  bar->btn_theme()->update_style();
  bar->btn_refresh()->update_style();
  bar->btn_settings()->update_style();
  overlays_.toast->update_style();
  pages_.cell_print_page->update_style();

  for (ui::OutlinedSearchLineEdit* field :
       {header_.search_cell, header_.search_id, header_.search_phone, header_.search_item_name}) {
    field->update_colors();
  }
  header_.search_status_label->setStyleSheet(search_status_style(dark));
  header_.warehouse_filter_widget->setStyleSheet(
      QStringLiteral("QWidget#WarehouseFilterWidget { background: transparent; border: none; }"));
  header_.filter_supplier->update_colors();
  header_.filter_expensive->update_colors();
  // The statistics pages' refresh_theme() and the pages' update_style() join here as those pages
  // are built.
  if (auto* reviews = qobject_cast<reviews::ReviewsPage*>(pages_.reviews_page)) reviews->update_style();
  if (auto* materials = qobject_cast<printing::PrintMaterialsPage*>(pages_.print_materials_page)) materials->update_style();
  if (auto* codes = qobject_cast<printing::QrGeneratorPage*>(pages_.qr_generator_page)) codes->update_style();

  frame_.bottom_nav->update_style();
  frame_.account_fab->update_style();
  pages_.settings_page->update_style();
  // The PIN dialog reads the theme when it is built: the prebuilt one is built again.
  _prewarm_unlock_dialog();
}

void MaterialDesignApp::toggle_theme() {
  // The theme switch with its fades comes with the tray and shutdown behaviour; until then the
  // title bar's button flips the theme at once.
  config::set_current_theme(ui::is_dark_theme(config::CURRENT_THEME()) ? QStringLiteral("light")
                                                                        : QStringLiteral("dark"));
  config::settings().setValue(QString::fromLatin1(config::THEME_SETTINGS_KEY), config::CURRENT_THEME());
  apply_theme();
}

}  // namespace velkano::shell
