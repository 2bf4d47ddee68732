#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

#include <optional>

// The records that the update check hands to the interface: the offer of a newer release and
// the progress of its download. Plain values, safe to copy across threads.
namespace velkano::update_check {

// A newer release whose manifest carried a valid signature. Every field comes from the signed
// manifest except `current_version`, the running release.
struct UpdateInfo {
  QString current_version;
  QString available_version;
  QString download_url;  // https with a host
  QString sha256;        // 64 lower-case hex digits
  qint64 size = 0;       // bytes, 1000000 to 314572800

  bool operator==(const UpdateInfo&) const = default;
};

enum class DownloadStage { Connecting, Downloading, Verifying, Ready };

// "connecting", "downloading", "verifying" or "ready".
inline QString stage_name(DownloadStage stage) {
  switch (stage) {
    case DownloadStage::Connecting:
      return QStringLiteral("connecting");
    case DownloadStage::Downloading:
      return QStringLiteral("downloading");
    case DownloadStage::Verifying:
      return QStringLiteral("verifying");
    case DownloadStage::Ready:
      return QStringLiteral("ready");
  }
  return QStringLiteral("downloading");
}

// One report of a running download, built at the moment it is sent.
struct DownloadProgress {
  DownloadStage stage = DownloadStage::Downloading;
  qint64 received = 0;   // bytes so far
  qint64 total = 0;      // expected bytes (the signed size)
  double percent = 0.0;  // received * 100 / total; 0 when the total is 0
  double speed = 0.0;    // smoothed bytes per second; 0 before the first sample
  double elapsed = 0.0;  // seconds since the download began
  // (total - received) / speed; no value while the speed is 0.
  std::optional<double> remaining_seconds;
};

// A downloaded installer that passed its checks, with what it was checked against, so that it
// can be checked again right before it is started.
struct VerifiedInstaller {
  QString path;    // absolute
  QString sha256;  // lower-case hex
  qint64 size = 0;
};

}  // namespace velkano::update_check

Q_DECLARE_METATYPE(velkano::update_check::UpdateInfo)
Q_DECLARE_METATYPE(velkano::update_check::DownloadProgress)
Q_DECLARE_METATYPE(velkano::update_check::VerifiedInstaller)
