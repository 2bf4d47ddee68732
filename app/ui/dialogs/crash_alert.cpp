/*
 * Gives the crash handler a presenter that builds a parentless alert on the stack and blocks until
 * it is answered.
 */
#include "app/ui/dialogs/crash_alert.h"

#include "app/services/crash_handler.h"
#include "app/ui/dialogs/messages.h"

namespace velkano::ui {

void install_crash_alert_presenter() {
  crash::set_alert_presenter([](const QString& title, const QString& message) {
    ErrorDialog alert(title, message);
    alert.exec();
  });
}

}  // namespace velkano::ui
