// Theme of the main window: the restyling of everything long-lived for CURRENT_THEME.
#include "app/config/config.h"
#include "app/features/reviews/reviews_page.h"
#include "app/shell/main_window.h"

#include "app/features/printing/cell_print.h"
#include "app/features/printing/materials_page.h"
#include "app/features/printing/qr_generator_page.h"
#include "app/features/security/lock_dialog.h"
#include "app/ui/styles.h"
#include "app/ui/widgets/feedback/toast.h"
#include "app/ui/widgets/menus/outlined_field.h"
#include "app/ui/widgets/ripple/selection_check_box.h"
#include "app/ui/widgets/titlebar/title_bar.h"
#include "app/ui/widgets/titlebar/titlebar_buttons.h"
#include "app/ui/widgets/views/account_fab.h"
#include "app/ui/widgets/views/bottom_nav.h"

#include "app/shell/timing.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QVariantAnimation>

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

std::vector<std::function<void()>> MaterialDesignApp::long_lived_restylers() {
  const bool dark = ui::is_dark_theme(config::CURRENT_THEME());
  ui::CustomTitleBar* bar = frame_.title_bar;
  return {
      // The title bar's buttons and the toast.
      [bar] { bar->btn_min()->update_style(); },
      [bar] { bar->btn_close()->update_style(); },
      [bar] { bar->btn_theme()->update_style(); },
      [bar] { bar->btn_refresh()->update_style(); },
      [bar] { bar->btn_settings()->update_style(); },
      [this] { overlays_.toast->update_style(); },
      // The header: the four search fields, the search badge and the warehouse filters.
      [this] {
        for (ui::OutlinedSearchLineEdit* field :
             {header_.search_cell, header_.search_id, header_.search_phone, header_.search_item_name}) {
          field->update_colors();
        }
      },
      [this, dark] { ui::set_style_sheet_if_changed(header_.search_status_label, search_status_style(dark)); },
      [this] {
        ui::set_style_sheet_if_changed(
            header_.warehouse_filter_widget,
            QStringLiteral("QWidget#WarehouseFilterWidget { background: transparent; border: none; }"));
        header_.filter_supplier->update_colors();
        header_.filter_expensive->update_colors();
      },
      // The statistics pages (refresh_theme(), whichever section is on screen), then the pages
      // and the settings controller (which restyles its open dialog or rebuilds its prebuilt one).
      [this] { restyle_data_pages(); },
      [this] { pages_.cell_print_page->update_style(); },
      [this] {
        if (auto* reviews = qobject_cast<reviews::ReviewsPage*>(pages_.reviews_page)) reviews->update_style();
      },
      [this] {
        if (auto* materials = qobject_cast<printing::PrintMaterialsPage*>(pages_.print_materials_page)) {
          materials->update_style();
        }
      },
      [this] {
        if (auto* codes = qobject_cast<printing::QrGeneratorPage*>(pages_.qr_generator_page)) codes->update_style();
      },
      [this] { pages_.settings_page->update_style(); },
      // The navigation and the employee button.
      [this] { frame_.bottom_nav->update_style(); },
      [this] { frame_.account_fab->update_style(); },
      [this] {
        if (tray_.tray_menu) _update_tray_menu_style();
      },
  };
}

void MaterialDesignApp::apply_theme() {
  const QString theme = config::CURRENT_THEME();
  ui::apply_text_selection_palette(qApp, theme);
  // The prebuilt dialogs of the old theme go before the window's restyle, which would otherwise
  // re-polish them only for them to be thrown away; they are built again below for the new theme.
  print_settings::SettingsPage* settings = pages_.settings_page;
  if (settings->shown_dialog() == nullptr && settings->prebuilt_dialog() != nullptr &&
      settings->prebuilt_dialog_theme() != theme) {
    settings->discard_dialog_cache();
  }
  if (!lock_.session_unlocked && !lock_.unlock_dialog_active && lock_.unlock_dialog_cache != nullptr &&
      lock_.unlock_dialog_cache_theme != theme) {
    _discard_unlock_dialog_cache();
  }
  setStyleSheet(ui::get_app_stylesheet(theme));
  for (const std::function<void()>& restyle : long_lived_restylers()) restyle();
  // The PIN dialog reads the theme when it is built: the prebuilt one is built (again) here.
  _prewarm_unlock_dialog();
}

void MaterialDesignApp::toggle_theme() {
  // One switch at a time: presses during the fades change nothing.
  if (theme_.switching) return;
  theme_.switching = true;
  // The fades of the previous switch stay readable until this one.
  for (QPointer<QVariantAnimation>* old : {&theme_.fade_out, &theme_.fade_in}) {
    if (*old) (*old)->deleteLater();
    *old = nullptr;
  }
  QVariantAnimation* fade_out = make_progress_animation(this, kThemeFadeOutMs, QEasingCurve::InQuart,
                                                        [this](qreal v) { setWindowOpacity(1.0 - v); });
  theme_.fade_out = fade_out;
  connect(fade_out, &QVariantAnimation::finished, this, [this] {
    setWindowOpacity(0.0);
    // The switch itself runs while nothing of the window can be seen.
    config::set_current_theme(ui::is_dark_theme(config::CURRENT_THEME()) ? QStringLiteral("light")
                                                                         : QStringLiteral("dark"));
    config::settings().setValue(QString::fromLatin1(config::THEME_SETTINGS_KEY), config::CURRENT_THEME());
    apply_theme();
    _rebuild_prebuilt_dialogs();
    // The fade-in starts once the restyled window has been painted: a long first paint would
    // otherwise eat the start of the fade.
    call_later(this, 0, [](MaterialDesignApp* w) {
      QVariantAnimation* fade_in =
          make_progress_animation(w, kThemeFadeInMs, QEasingCurve::OutQuart, [w](qreal v) { w->setWindowOpacity(v); });
      w->theme_.fade_in = fade_in;
      connect(fade_in, &QVariantAnimation::finished, w, [w] {
        w->setWindowOpacity(1.0);
        w->_finish_theme_switch();
      });
      fade_in->start();
    });
  });
  fade_out->start();
}

void MaterialDesignApp::_rebuild_prebuilt_dialogs() {
  // The settings controller rebuilt its prebuilt dialog in its update_style(), and apply_theme()
  // built the PIN dialog again for the new theme.
}

void MaterialDesignApp::_finish_theme_switch() {
  theme_.switching = false;
  const bool light = !ui::is_dark_theme(config::CURRENT_THEME());
  overlays_.toast->show_msg(
      QStringLiteral("Тема изменена на %1").arg(light ? QStringLiteral("светлую") : QStringLiteral("тёмную")));
}

}  // namespace velkano::shell
