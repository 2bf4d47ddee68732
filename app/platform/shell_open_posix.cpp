#include "app/platform/shell_open.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace velkano::platform {

namespace {

// The desktop decides which browser opens the address, as a click on a link would.
class DesktopShellOpener final : public ShellOpener {
 public:
  bool open_url(const std::string& url, std::string& error) override {
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (address.isValid() && QDesktopServices::openUrl(address)) return true;
    error = "Не удалось открыть адрес в браузере";
    return false;
  }
};

}  // namespace

ShellOpener& system_shell_opener() {
  static DesktopShellOpener instance;
  return instance;
}

}  // namespace velkano::platform
