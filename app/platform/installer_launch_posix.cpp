#include "app/platform/installer_launch.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace velkano::platform {

namespace {

// The desktop's opener decides what opens the file, as a double click would.
class XdgInstallerLauncher final : public InstallerLauncher {
 public:
  bool open_installer(const std::string& absolute_path, std::string& error) override {
    if (QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(absolute_path)})) return true;
    error = "Не удалось запустить xdg-open";
    return false;
  }
};

}  // namespace

InstallerLauncher& system_installer_launcher() {
  static XdgInstallerLauncher instance;
  return instance;
}

}  // namespace velkano::platform
