#pragma once

#include "app/shell/startup.h"

#include <memory>

// The program's entry: the start-up steps of every kind of process this executable runs as.
namespace velkano::shell {

inline constexpr char MISSING_DATABASE_TITLE[] = "ПВЗ не обнаружен";
inline constexpr char MISSING_DATABASE_MESSAGE[] =
    "На этом ПК не обнаружен ПВЗ. Запустите RU Zadar и попробуйте снова.";
// The application's icon, looked up beside the executable.
inline constexpr char APPLICATION_ICON_FILE[] = "Dralvo.ico";

int run_entry(int argc, char** argv);

// The program's own start-up steps.
std::unique_ptr<StartupSteps> make_system_startup_steps();

// The alert of a computer without a live RU Zadar database (an ErrorDialog without a parent);
// returns when it has closed.
void show_missing_database_alert();

}  // namespace velkano::shell
