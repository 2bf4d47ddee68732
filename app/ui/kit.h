#pragma once

// The interface kit: the program's own widgets, from which every page and dialog is built.
namespace velkano::ui {

// The kit's name as it appears in diagnostics.
const char* kit_name();

}  // namespace velkano::ui
