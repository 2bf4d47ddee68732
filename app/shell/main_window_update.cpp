// The update offer of the main window: the once-per-run check, the offer card, the download
// behind its progress card and the launch of the verified installer.
#include "app/shell/main_window.h"

#include "app/runtime/page_task.h"
#include "app/platform/installer_launch.h"
#include "app/shell/timing.h"
#include "app/shell/update_download_task.h"
#include "app/ui/dialogs/messages.h"
#include "app/ui/dialogs/messages_download.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace velkano::shell {

namespace {

constexpr char kNoInstallerMessage[] = "Сервер не вернул установщик обновления.";

// Shows an alert over the window and waits for it.
void show_update_alert(QWidget* parent, const QString& title, const QString& message) {
  QPointer<ui::ErrorDialog> alert = new ui::ErrorDialog(title, message, parent);
  alert->exec();
  if (alert) alert->deleteLater();
}

}  // namespace

void MaterialDesignApp::_start_update_check() {
  if (update_.check_started || close_.shutdown_started) return;
  update_.check_started = true;
  const update_check::UpdateAccess access = seams_.update_access;
  auto task = runtime::PageDataTask::create(
      [access] { return update_check::fetch_available_update(update_check::CHECK_TIMEOUT_SECONDS, access); });
  update_.check_task = task;
  runtime::PageDataTask* reporting = task.get();
  connect(task->task_signals(), &runtime::PageDataSignals::finished, this,
          [this, reporting](const std::any& result, const std::exception_ptr& error) {
            if (update_.check_task.get() != reporting) return;
            const auto* offer = runtime::task_result<std::optional<update_check::UpdateInfo>>(result);
            _finish_update_check(offer != nullptr ? *offer : std::nullopt, error != nullptr);
          });
  runtime::start_page_task(task);
}

void MaterialDesignApp::_finish_update_check(const std::optional<update_check::UpdateInfo>& update_info, bool failed) {
  update_.check_task.reset();
  // A check that failed or found nothing stays silent, and is not repeated in this run.
  if (failed || !update_info || close_.shutdown_started) return;

  QPointer<MaterialDesignApp> self(this);
  QPointer<ui::UpdateAvailableDialog> dialog =
      new ui::UpdateAvailableDialog(update_info->current_version, update_info->available_version, this);
  update_.dialog = dialog;
  dialog->exec();
  if (!self) return;
  const bool chosen = dialog && dialog->confirmed();
  update_.dialog = nullptr;
  if (dialog) dialog->deleteLater();
  if (chosen && !close_.shutdown_started) _start_update_download(*update_info);
}

void MaterialDesignApp::_start_update_download(const update_check::UpdateInfo& update_info) {
  QPointer<MaterialDesignApp> self(this);
  QPointer<ui::UpdateDownloadDialog> card =
      new ui::UpdateDownloadDialog(update_info.available_version, update_info.size, this);
  auto* task = new UpdateDownloadTask(update_info, seams_.update_access);
  UpdateDownloadSignals* reports = task->task_signals();
  update_.download_dialog = card;
  update_.download_task = reports;
  update_.download_result.reset();
  connect(reports, &UpdateDownloadSignals::progress, card.data(), &ui::UpdateDownloadDialog::update_progress);
  connect(reports, &UpdateDownloadSignals::finished, this,
          [this, reports](const update_check::VerifiedInstaller& installer, const QString& error) {
            if (update_.download_task != reports) return;  // a download the shutdown left behind
            _finish_update_download(installer, error);
          });
  QThreadPool::globalInstance()->start(task);
  // The card cannot be closed by the user: only the task's report (or the shutdown) ends it.
  card->exec();
  if (!self) return;
  update_.download_dialog = nullptr;
  if (card) card->deleteLater();
  std::optional<UpdateDownloadResult> result = std::exchange(update_.download_result, std::nullopt);
  if (result && !close_.shutdown_started) _handle_update_download_result(result->installer, result->error);
}

void MaterialDesignApp::_finish_update_download(const update_check::VerifiedInstaller& installer,
                                                const QString& error) {
  update_.download_task = nullptr;
  update_.download_result = UpdateDownloadResult{installer, error};
  if (update_.download_dialog) update_.download_dialog->finish();
}

void MaterialDesignApp::_handle_update_download_result(const update_check::VerifiedInstaller& installer,
                                                       const QString& error) {
  if (close_.shutdown_started) return;
  if (!error.isEmpty() || installer.path.isEmpty()) {
    show_update_alert(this, QStringLiteral("Не удалось скачать обновление"),
                      error.isEmpty() ? QString::fromUtf8(kNoInstallerMessage) : error);
    return;
  }
  try {
    // The installer is hashed again right before it starts: its folder is the user's to write.
    if (seams_.installer_launcher != nullptr) {
      update_check::launch_verified_update(installer, *seams_.installer_launcher);
    } else {
      update_check::launch_verified_update(installer);
    }
  } catch (const update_check::UpdateError& failure) {
    show_update_alert(this, QStringLiteral("Не удалось запустить обновление"), failure.message());
    return;
  } catch (const std::exception& failure) {
    show_update_alert(this, QStringLiteral("Не удалось запустить обновление"), QString::fromUtf8(failure.what()));
    return;
  }
  // The about-to-quit signal runs the shutdown; the exit code is 0.
  update_.launched = true;
  if (seams_.quit) {
    seams_.quit();
  } else {
    QCoreApplication::quit();
  }
}

}  // namespace velkano::shell
