#pragma once

#include "app/features/shared/dialogs/item_action_popup.h"
#include "app/ui/widgets/feedback/toast.h"
#include "app/ui/window_hooks.h"
#include "tests/support/recording_shell_opener.h"
#include "tests/support/wait.h"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>

// A stand-in main window for the dialogs' tests: a central surface for the veil, the window's
// toast, and an opener that records the product pages asked for.
namespace velkano::test_support {

class DialogHostWindow final : public QWidget, public ui::CentralWidgetHost, public shell::ShellOpenerHost {
 public:
  DialogHostWindow() {
    setFixedSize(1100, 760);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    central_ = new QWidget(this);
    central_->setObjectName(QStringLiteral("MainContainer"));
    layout->addWidget(central_);
    toast = new ui::MinimalToast(this);
  }
  QWidget* central_widget() const override { return central_; }
  platform::ShellOpener* shell_opener() const override { return &opener; }

  QString toast_text() const {
    if (ui::MinimalToast* routed = ui::MinimalToast::surface_toast(toast->active_surface());
        routed != nullptr && routed->isVisible()) {
      return routed->label()->text();
    }
    return toast->isVisible() ? toast->label()->text() : QString();
  }

  ui::MinimalToast* toast = nullptr;
  mutable RecordingShellOpener opener;

 private:
  QWidget* central_ = nullptr;
};

// Runs `dialog` until its content is shown, runs `look` on it, then closes it.
inline void run_open(QDialog& dialog, const std::function<bool()>& revealed, const std::function<void()>& look) {
  run_when(
      &dialog, revealed,
      [&dialog, look] {
        look();
        if (dialog.isVisible()) dialog.done(QDialog::Accepted);
      },
      20000);
  dialog.exec();
}

}  // namespace velkano::test_support
