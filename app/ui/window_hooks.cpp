/*
 * Reads the preload flag; a null window or an unset property gives false.
 */
#include "app/ui/window_hooks.h"

#include <QObject>
#include <QVariant>

namespace velkano::ui {

bool is_preload_hidden(const QObject* window) {
  return window != nullptr && window->property(PRELOAD_HIDDEN_PROPERTY).toBool();
}

}  // namespace velkano::ui
