#pragma once

#include "app/services/update_manifest.h"
#include "app/services/update_types.h"

#include <QList>
#include <QSslCertificate>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace velkano::platform {
class InstallerLauncher;
}

// The once-per-run check for a newer signed release, the download of its installer with size
// and digest checks, and the launch of the verified installer.
//
// Thread rule: fetch_available_update and download_verified_update block; run them on the global
// thread pool. The progress callback runs on the downloading thread and must hand its record to
// the interface thread itself (a queued signal).
namespace velkano::update_check {

inline constexpr char BROKEN_INFO_MESSAGE[] = "Сведения об обновлении повреждены";
inline constexpr char SIZE_MISMATCH_MESSAGE[] = "Размер обновления не совпал с подписанными данными";
inline constexpr char INTEGRITY_MESSAGE[] = "Проверка целостности обновления не пройдена";
inline constexpr char NOT_INSTALLER_MESSAGE[] = "Загруженный файл не является установщиком Windows";
inline constexpr qint64 DOWNLOAD_CHUNK_BYTES = 262144;
// How long the check waits for the server, and the download for each further piece.
inline constexpr double CHECK_TIMEOUT_SECONDS = 4.0;
inline constexpr double DOWNLOAD_TIMEOUT_SECONDS = 180.0;

// Every failure of the check, the download and the launch; the message is for the user.
class UpdateError : public std::runtime_error {
 public:
  explicit UpdateError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const noexcept { return message_; }

 private:
  QString message_;
};

// Whom the update check trusts. The program runs with the defaults; tests hand their own
// authority and release key to each call.
struct UpdateAccess {
  QList<QSslCertificate> ca_certificates;  // empty: the system store
  QString public_key_b64;                  // empty: the build's release key
};

// The folder of downloaded installers: LOCALAPPDATA (else home/AppData/Local)/Dralvo/Velkano/updates.
QString updates_dir();

// GET api_url()/v1/client/update with "Accept" and "User-Agent" only. An UpdateInfo when the
// answer is a signed manifest of a newer release with acceptable fields, else no value. Throws
// UpdateError when the server cannot be reached or its answer cannot be read; the caller shows
// nothing either way.
std::optional<UpdateInfo> fetch_available_update(double timeout_seconds = CHECK_TIMEOUT_SECONDS,
                                                 const UpdateAccess& access = {});

using ProgressCallback = std::function<void(const DownloadProgress&)>;

// Streams the installer into updates_dir() as a partial file, checks its size against the
// signed size while it arrives, then its SHA-256 and its "MZ" mark, and renames it to
// "Velkano_Setup_<version>.exe". Reports "connecting", "downloading" (at most about every 80 ms
// and when the last byte came), "verifying" and "ready". Throws UpdateError; no partial file is
// left after a failure.
VerifiedInstaller download_verified_update(const UpdateInfo& update_info,
                                           double timeout_seconds = DOWNLOAD_TIMEOUT_SECONDS,
                                           const ProgressCallback& progress = {}, const UpdateAccess& access = {});

// Hashes the installer again (it lies in a folder the user can write) and opens it through the
// system's shell without waiting; launches nothing whose size or digest changed. Throws
// UpdateError.
void launch_verified_update(const VerifiedInstaller& installer);
void launch_verified_update(const VerifiedInstaller& installer, platform::InstallerLauncher& launcher);

// The progress arithmetic of a download, fed with the arrival time of each chunk (seconds of a
// monotonic clock).
class DownloadMeter final {
 public:
  DownloadMeter(qint64 total, double start_seconds);

  // Counts a chunk; true when a "downloading" report is due: 0.08 s after the last sample, or
  // when the count reached the total. A due report also takes a speed sample.
  bool add_chunk(qint64 bytes, double now_seconds);
  DownloadProgress report(DownloadStage stage, double now_seconds) const;
  qint64 received() const { return received_; }

 private:
  qint64 total_;
  double start_;
  qint64 received_ = 0;
  double sample_time_;
  qint64 sample_received_ = 0;
  double speed_ = 0.0;
};

}  // namespace velkano::update_check
