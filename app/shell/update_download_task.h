#pragma once

#include "app/services/update_check.h"

#include <QObject>
#include <QPointer>
#include <QRunnable>

// The download of an offered update on a thread of the global pool, reporting to the interface
// thread through a signal object made with the task there.
namespace velkano::shell {

class UpdateDownloadSignals final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(UpdateDownloadSignals)

 public:
  UpdateDownloadSignals() = default;

 signals:
  // Every record of the running download.
  void progress(const velkano::update_check::DownloadProgress& record);
  // Once: the verified installer (empty path after a failure) and the error's message (empty
  // after success).
  void finished(const velkano::update_check::VerifiedInstaller& installer, const QString& error);
};

class UpdateDownloadTask final : public QRunnable {
  Q_DISABLE_COPY_MOVE(UpdateDownloadTask)

 public:
  // Made on the interface thread; the pool deletes the task after its run, and the signal object
  // is deleted later on the interface thread.
  UpdateDownloadTask(update_check::UpdateInfo update_info, update_check::UpdateAccess access);
  ~UpdateDownloadTask() override;

  UpdateDownloadSignals* task_signals() const { return signals_; }
  void run() override;

 private:
  update_check::UpdateInfo update_info_;
  update_check::UpdateAccess access_;
  UpdateDownloadSignals* signals_;  // deleted only by the task's end
};

}  // namespace velkano::shell
