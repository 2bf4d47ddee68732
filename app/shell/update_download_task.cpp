/*
 * Downloads one update on a pool thread and reports through a signal object. run() passes progress
 * records on as they come, then emits finished with either the installer or an error text, turning
 * exceptions from the download into that text.
 */
#include "app/shell/update_download_task.h"

#include <exception>

namespace velkano::shell {

UpdateDownloadTask::UpdateDownloadTask(update_check::UpdateInfo update_info, update_check::UpdateAccess access)
    : update_info_(std::move(update_info)), access_(std::move(access)), signals_(new UpdateDownloadSignals) {
  setAutoDelete(true);
}

// The destructor may run on a pool thread, so the signal object is not deleted directly but left
// to the event loop of its own thread.
UpdateDownloadTask::~UpdateDownloadTask() { signals_->deleteLater(); }

void UpdateDownloadTask::run() {
  UpdateDownloadSignals* out = signals_;
  update_check::VerifiedInstaller installer;
  QString error;
  try {
    installer = update_check::download_verified_update(
        update_info_, update_check::DOWNLOAD_TIMEOUT_SECONDS,
        [out](const update_check::DownloadProgress& record) { emit out->progress(record); }, access_);
  } catch (const update_check::UpdateError& failure) {
    installer = {};
    error = failure.message();
  } catch (const std::exception& failure) {
    installer = {};
    error = QString::fromUtf8(failure.what());
  } catch (...) {
    installer = {};
    error = QStringLiteral("Не удалось скачать обновление");
  }
  emit out->finished(installer, error);
}

}  // namespace velkano::shell
