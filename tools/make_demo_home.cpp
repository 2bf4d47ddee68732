// Prepares the demo's own home folder, so that tools/run-demo starts the program beside the
// user's own settings instead of on them: the program's settings store in DIR/.config (where the
// program finds it when run-demo sets HOME=DIR and XDG_CONFIG_HOME=DIR/.config), holding the
// demo's PIN.
//
// The PIN is stored by the program's own PIN store, as a first-run set-up stores it (a fresh
// salt and its PBKDF2 digest), so the lock asks for it and every section opens after it. A home
// prepared earlier is reused as it is, with its theme, printer and daily copies; only a PIN
// record that does not open with the demo's PIN (missing, damaged) is written again.
//
// Usage: make_demo_home DIR
#include "app/config/config.h"
#include "app/features/security/password_store.h"

#include <QByteArray>
#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QString>

#include <cstdio>

namespace {

// The demo's PIN; the README names it beside the run command.
constexpr char kDemoPin[] = "1234";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr, "usage: make_demo_home DIR\n");
    return 2;
  }
  const QString home = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  // The store written below is the real one of the program's main process: it must be the demo's,
  // never the user's own, which lies where this process's environment names it.
  const QString users_store =
      QFileInfo(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
                QString::fromLatin1(velkano::SETTINGS_ORGANIZATION) + QLatin1Char('/') +
                QString::fromLatin1(velkano::SETTINGS_APPLICATION) + QStringLiteral(".conf"))
          .absoluteFilePath();
  const auto refuse = [&home] {
    std::fprintf(stderr, "make_demo_home: %s is the user's own home, not a demo home\n",
                 home.toLocal8Bit().constData());
    return 1;
  };
  if (QFileInfo(home).canonicalFilePath() == QFileInfo(QDir::homePath()).canonicalFilePath()) return refuse();
  if (!QDir().mkpath(home) ||
      !QFile::setPermissions(home, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
    std::fprintf(stderr, "make_demo_home: cannot make the folder %s\n", home.toLocal8Bit().constData());
    return 1;
  }
  // Qt's store finds its file through these at its first use; nothing has used it yet.
  qputenv("HOME", QFile::encodeName(home));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(home).filePath(QStringLiteral(".config"))));
  QSettings where(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(velkano::SETTINGS_ORGANIZATION),
                  QString::fromLatin1(velkano::SETTINGS_APPLICATION));
  const QString demo_store = QFileInfo(where.fileName()).absoluteFilePath();
  if (!demo_store.startsWith(home + QLatin1Char('/')) || demo_store == users_store) return refuse();
  if (QFileInfo::exists(users_store) &&
      QFileInfo(demo_store).canonicalFilePath() == QFileInfo(users_store).canonicalFilePath()) {
    return refuse();
  }

  using velkano::security::PasswordStore;
  const QString pin = QString::fromLatin1(kDemoPin);
  const char* outcome = "kept";
  if (!PasswordStore::is_configured() || !PasswordStore::verify_payload(pin, PasswordStore::verification_payload())) {
    if (!PasswordStore::set_password(pin)) {
      std::fprintf(stderr, "make_demo_home: the PIN could not be stored\n");
      return 1;
    }
    outcome = "set";
  }
  // The PIN store does not tell of a write that failed; the store's state and the file do.
  where.sync();
  if (where.status() != QSettings::NoError || !QFileInfo(where.fileName()).isFile()) {
    std::fprintf(stderr, "make_demo_home: the settings in %s could not be written\n", home.toLocal8Bit().constData());
    return 1;
  }
  std::printf("demo home %s: PIN %s (%s)\n", home.toLocal8Bit().constData(), kDemoPin, outcome);
  return 0;
}
