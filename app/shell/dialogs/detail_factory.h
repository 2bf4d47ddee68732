#pragma once

#include "app/shell/table_clicks.h"

class QWidget;

namespace velkano::ui {
class AnimatedDialog;
class MinimalToast;
}  // namespace velkano::ui

namespace velkano::shell {

// The detail dialog of a table click, unopened, with `parent` (the main window) and its toast.
ui::AnimatedDialog* build_detail_dialog(const DetailRequest& request, ui::MinimalToast* toast, QWidget* parent);

// Builds one of each detail dialog with empty arguments and deletes it unopened, so that their
// one-time style and font set-up is paid before the first real opening. A failure is ignored.
void prewarm_detail_dialogs(ui::MinimalToast* toast, QWidget* parent);

}  // namespace velkano::shell
