#pragma once

#include "app/shell/main_window.h"
#include "app/shell/sections.h"
#include "app/ui/widgets/loading/loading_overlay.h"
#include "tests/support/wait.h"

// Waiting on the main window in the shell's tests.
namespace velkano::test_support {

// Until the stage veil is gone and no reveal runs. The limits are generous: a loaded machine
// builds and first paints the whole window slowly.
inline bool wait_until_settled(const shell::MaterialDesignApp& window) {
  return wait_until(
      [&] {
        return !window.stage_loading_overlay()->isVisible() && window.navigation().stage_reveal_animation == nullptr;
      },
      30000);
}

// Shows the window and waits until its first section, cell printing, is on screen.
inline bool show_and_open_first_section(shell::MaterialDesignApp& window) {
  window.show();
  return QTest::qWaitForWindowExposed(&window, 30000) &&
         wait_until([&] { return window.navigation().current_action == QLatin1String(shell::ACTION_CELL_PRINT); },
                    30000) &&
         wait_until_settled(window);
}

}  // namespace velkano::test_support
