// The settings controller inside the main window: prebuilt with the window's theme, opened by the
// title bar's gear over the window, and rebuilt for the other theme after a switch.
#include "app/features/settings/print_settings_dialog.h"
#include "app/features/settings/settings_page.h"
#include "app/services/background/in_process_pool.h"
#include "app/shell/main_window.h"
#include "app/ui/widgets/titlebar/title_bar.h"
#include "app/ui/widgets/titlebar/titlebar_buttons.h"
#include "tests/printing/settings_test_support.h"
#include "tests/support/shown_window.h"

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

}  // namespace
}  // namespace velkano::print_settings
