/*
 * Hands out a string literal, so callers must not free it.
 */
#include "app/ui/kit.h"

namespace velkano::ui {

const char* kit_name() { return "Velkano interface kit"; }

}  // namespace velkano::ui
