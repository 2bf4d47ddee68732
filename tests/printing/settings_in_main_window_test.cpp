// The settings controller inside the main window: prebuilt with the window's theme, opened by the
// title bar's gear over the window, and rebuilt for the other theme after a switch.
#include "app/features/settings/print_settings_dialog.h"
#include "app/features/settings/settings_page.h"
#include "app/services/background/in_process_pool.h"
#include "app/shell/main_window.h"
#include "app/ui/widgets/titlebar/title_bar.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "app/ui/widgets/titlebar/titlebar_buttons.h"
#include "app/ui/widgets/feedback/toast.h"
#include "tests/printing/settings_test_support.h"
#include "tests/support/cups_server.h"
#include "tests/support/shown_window.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

namespace velkano::print_settings {
namespace {

std::unique_ptr<background::WorkerPool> in_process_pool() {
  return std::make_unique<background::InProcessWorkerPool>(1);
}

TEST(SettingsInMainWindow, GearOpensThePrebuiltDialogOverTheWindowAndAThemeSwitchReplacesIt) {
  test_support::reset_settings();
  config::set_current_theme(QStringLiteral("dark"));
  shell::MaterialDesignApp window(false, in_process_pool);
  SettingsPage* page = window.settings_page();
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->isVisible()) << "the controller is never shown";
  QPointer<PrintSettingsDialog> dark = page->prebuilt_dialog();
  ASSERT_TRUE(dark) << "prebuilt while the window was built";
  EXPECT_EQ(page->prebuilt_dialog_theme(), QStringLiteral("dark"));
  ASSERT_TRUE(test_support::show_and_open_first_section(window));

  window.toggle_theme();
  ASSERT_TRUE(test_support::wait_until([&] { return !window.theme_state().switching; }, 30000));
  EXPECT_EQ(page->prebuilt_dialog_theme(), QStringLiteral("light"));
  QPointer<PrintSettingsDialog> light = page->prebuilt_dialog();
  EXPECT_NE(light.data(), dark.data());
  EXPECT_TRUE(test_support::wait_until([&] { return dark.isNull(); }));

  bool shown_over_window = false;
  QTimer::singleShot(0, &window, [&] {
    shown_over_window = page->shown_dialog() == light.data() && light->isVisible() &&
                        light->parentWidget() == &window && light->holds_dimmer();
    light->close_animated();
  });
  window.frame().title_bar->btn_settings()->click();
  EXPECT_TRUE(shown_over_window);
  EXPECT_EQ(window.navigation().current_action, QLatin1String(shell::ACTION_CELL_PRINT)) << "not a section";
  EXPECT_TRUE(test_support::wait_until([&] { return page->prebuilt_dialog() != nullptr; }));
  config::set_current_theme(QStringLiteral("dark"));
}

// The test label asked for in the open dialog reports there, through the cell page, whether it
// was printed: to a private scheduler's raw queue, and to a printer the system does not have.
// No toast lies over the dialog's status line meanwhile: the "queued" notice is left out while
// the dialog tells the label's road itself. A failure stays in the error colour.
TEST(SettingsInMainWindow, TheOpenDialogShowsTheTestLabelsOutcome) {
  test_support::PrivateCupsServer cups;
  QString error;
  ASSERT_TRUE(cups.start(&error)) << error.toStdString();
  const QString queue = QStringLiteral("XPrinter_Settings");
  ASSERT_TRUE(cups.add_raw_queue(queue, &error)) << error.toStdString();
  struct Case {
    QString printer;
    QString outcome;
  };
  for (const Case& c :
       {Case{queue, QStringLiteral("Ячейка 123 напечатана")},
        Case{QStringLiteral("Нет_такого_принтера"), QStringLiteral("Не удалось напечатать 123. Проверьте принтер.")}}) {
    SCOPED_TRACE(c.printer.toStdString());
    test_support::reset_settings({{QString::fromLatin1(PRINTER_SETTINGS_KEY), c.printer}});
    shell::MaterialDesignApp window(false, in_process_pool);
    ASSERT_TRUE(test_support::show_and_open_first_section(window));
    SettingsPage* page = window.settings_page();
    QStringList notices;
    QObject::connect(window.overlays().toast, &ui::MinimalToast::message_shown, &window,
                     [&](const QString& text) { notices << text; });
    QString shown;
    bool failure_held = false;
    bool covered = false;
    // As the operator has it: the dialog is the active window when its button is pressed, so a
    // notice of the window would show on the dialog.
    test_support::run_when(
        &window, [&] { return page->shown_dialog() && QApplication::activeWindow() == page->shown_dialog(); },
        [&] {
          QPointer<PrintSettingsDialog> dialog = page->shown_dialog();
          if (!dialog) return;
          dialog->test_print_button()->click();
          // Every 5 ms until the outcome: no pill of a toast over the status line.
          test_support::run_when(
              dialog,
              [&, dialog] {
                if (!dialog) return true;
                for (ui::MinimalToast* toast : dialog->findChildren<ui::MinimalToast*>()) {
                  const QRect line(dialog->status_label()->mapTo(dialog, QPoint(0, 0)), dialog->status_label()->size());
                  const QRect pill(toast->mapTo(dialog, QPoint(0, 0)), toast->size());
                  if (toast->isVisible() && pill.intersects(line)) covered = true;
                }
                return dialog->status_label()->text() == c.outcome;
              },
              [&, dialog] {
                shown = dialog->status_label()->text();
                failure_held = dialog->status_shows_failure();
                dialog->close_animated();
              },
              60000);
        },
        30000);
    window.frame().title_bar->btn_settings()->click();
    EXPECT_EQ(shown, c.outcome);
    EXPECT_FALSE(covered) << "a toast lay over the status line";
    EXPECT_TRUE(notices.filter(QStringLiteral("очередь печати")).isEmpty()) << notices.join(u'|').toStdString();
    EXPECT_EQ(failure_held, c.printer != queue);
    if (c.printer == queue) {
      EXPECT_TRUE(test_support::wait_until([&] { return cups.job_count(queue) == 1; }, 60000));
    }
    window.close();
  }
}

}  // namespace
}  // namespace velkano::print_settings
