#pragma once

namespace velkano::ui {

// Makes the crash journal's alert ("Критическая ошибка") an ErrorDialog without a parent,
// centred on the screen under the mouse pointer. Called by the entry once the application
// object exists.
void install_crash_alert_presenter();

}  // namespace velkano::ui
