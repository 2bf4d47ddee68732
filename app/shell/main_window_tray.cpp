// The tray of the main window: its icon and menu, closing to the tray and the real exit.
#include "app/shell/main_window.h"

#include "app/features/printing/cell_print.h"
#include "app/features/printing/materials_page.h"
#include "app/features/printing/qr_generator_page.h"
#include "app/services/background/worker_pool.h"
#include "app/config/config.h"
#include "app/shell/timing.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QMenu>

namespace velkano::shell {

namespace {

// The tray menu looks the same in both themes.
QString tray_menu_style() {
  return QStringLiteral(
      "QMenu { background-color: #202020; color: #F4F4F4; border: 1px solid #2D2D2D; border-radius: 8px;"
      " padding: 8px 0px; font-size: 12px; }"
      "QMenu::item { background-color: transparent; color: #F4F4F4; padding: 8px 20px; margin: 0px; }"
      "QMenu::item:selected { background-color: #303030; color: #FFFFFF; }"
      "QMenu::item:disabled { background-color: transparent; color: #A0A0A0; }"
      "QMenu::separator { height: 1px; background: #505050; margin: 7px 0px; }");
}

}  // namespace

void MaterialDesignApp::_setup_system_tray() {
  if (tray_.set_up) return;
  tray_.set_up = true;
  const bool available = seams_.tray_available ? seams_.tray_available() : QSystemTrayIcon::isSystemTrayAvailable();
  if (!available) return;  // no tray: every close ends the program

  QIcon icon = windowIcon();
  if (icon.isNull()) icon = QIcon(config::resource_path(QStringLiteral("Dralvo.ico")));

  auto* tray_icon = new QSystemTrayIcon(icon, this);
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("tray_menu"));
  menu->setMinimumWidth(290);
  // The rounded corners of the style show only over a translucent menu window.
  menu->setWindowFlag(Qt::FramelessWindowHint, true);
  menu->setWindowFlag(Qt::NoDropShadowWindowHint, true);
  menu->setAttribute(Qt::WA_TranslucentBackground, true);
  QAction* heading = menu->addAction(QStringLiteral("Velkano"));
  heading->setEnabled(false);
  connect(menu->addAction(QStringLiteral("Открыть Velkano")), &QAction::triggered, this,
          &MaterialDesignApp::_show_from_tray);
  connect(menu->addAction(QStringLiteral("Скрыть")), &QAction::triggered, this, &QWidget::hide);
  menu->addSeparator();
  connect(menu->addAction(QStringLiteral("Выход")), &QAction::triggered, this, &MaterialDesignApp::_exit_from_tray);

  tray_icon->setContextMenu(menu);
  tray_icon->setToolTip(QStringLiteral("Velkano"));
  connect(tray_icon, &QSystemTrayIcon::activated, this, &MaterialDesignApp::_on_tray_activated);
  tray_.tray_icon = tray_icon;
  tray_.tray_menu = menu;
  _update_tray_menu_style();
  tray_icon->show();
}

void MaterialDesignApp::_update_tray_menu_style() {
  if (tray_.tray_menu) tray_.tray_menu->setStyleSheet(tray_menu_style());
}

void MaterialDesignApp::_on_tray_activated(QSystemTrayIcon::ActivationReason reason) {
  // The context menu opens by itself; a plain click brings the window back.
  if (reason == QSystemTrayIcon::Trigger) _show_from_tray();
}

void MaterialDesignApp::_show_from_tray() {
  // A hidden or minimised window comes back; its show event fades it in.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

void MaterialDesignApp::_exit_from_tray() {
  if (close_.shutdown_started || close_.exit_requested) return;
  close_.exit_requested = true;
  close_.allow_close = true;
  call_later(this, 0, [](MaterialDesignApp* w) { w->_quit_application(); });
}

void MaterialDesignApp::_quit_application() {
  close_.allow_close = true;
  close();                          // the real close runs the shutdown
  _shutdown_background_services();  // also when the window was hidden and refused no close
  if (seams_.quit) {
    seams_.quit();
  } else {
    QCoreApplication::quit();
  }
}

void MaterialDesignApp::closeEvent(QCloseEvent* event) {
  if (!close_.allow_close && tray_.tray_icon) {
    // The program goes on in the tray; cell printing keeps working.
    event->ignore();
    hide();
    return;
  }
  _shutdown_background_services();
  event->accept();
}

}  // namespace velkano::shell
