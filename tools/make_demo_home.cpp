// Prepares the demo's own home folder, so that tools/run-demo starts the program beside the
// user's own settings instead of on them: the program's settings store in DIR/.config (where the
// program finds it when run-demo sets HOME=DIR and XDG_CONFIG_HOME=DIR/.config), holding the
// demo's PIN.
//
// The PIN is stored by the program's own PIN store, as a first-run set-up stores it (a fresh
// salt and its PBKDF2 digest), so the lock asks for it and every section opens after it. A home
// prepared earlier is reused as it is, with its theme, printer and daily copies; only a PIN
// record that does not open with the demo's PIN (missing, damaged) is written again. The user's own
// home and every folder of the user's own configuration are refused, and so is a demo store that
// lies in them through links (a chain of them, also one whose target does not exist yet, where the
// store's file would be made), and one behind links that lead on without end. With HOME unset or
// empty the user's home is the account's, as the system's account database names it. A folder the
// tool makes is readable by the user alone, and one that exists keeps its mode.
//
// Usage: make_demo_home DIR
//   VELKANO_TEST_ACCOUNT_HOME  when set, stands for the account database's answer: the tests play
//                              an account whose home is a folder of their own, so that a broken
//                              tool never writes into the configuration of the account that runs
//                              them. Read for nothing else.
#include "app/config/config.h"
#include "app/features/security/password_store.h"

#include <QByteArray>
#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace {

// The demo's PIN; the README names it beside the run command.
constexpr char kDemoPin[] = "1234";

// As many links as the system follows in one path (Linux's limit) before it gives up.
constexpr int kMaxLinks = 40;

// `path` made absolute with every link on it followed, as the system follows them when a file is
// made there: a link whose target does not exist yet too (a file made through it lands at the
// target), and a chain of links, with relative or absolute targets. Parts that do not exist are
// kept as written. Empty when the links lead on without end (a loop), or one cannot be read.
QString resolved(const QString& path) {
  QStringList rest = QFileInfo(path).absoluteFilePath().split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QString done;  // the resolved part, with no link on it; empty for the root
  int links = 0;
  while (!rest.isEmpty()) {
    const QString part = rest.takeFirst();
    if (part == QLatin1String(".")) continue;
    if (part == QLatin1String("..")) {
      done.truncate(std::max<qsizetype>(done.lastIndexOf(QLatin1Char('/')), 0));
      continue;
    }
    const QString next = done + QLatin1Char('/') + part;
    if (!QFileInfo(next).isSymbolicLink()) {
      done = next;
      continue;
    }
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(QFile::encodeName(next).toStdString(), error);
    if (error || ++links > kMaxLinks) return QString();
    const QString target_path = QFile::decodeName(QByteArray::fromStdString(target.native()));
    // A relative target is read from the link's folder: `done`.
    if (target_path.startsWith(QLatin1Char('/'))) done.clear();
    rest = target_path.split(QLatin1Char('/'), Qt::SkipEmptyParts) + rest;
  }
  return done.isEmpty() ? QStringLiteral("/") : done;
}

// True when `path` is `folder` or lies inside it (both resolved).
bool inside(const QString& path, const QString& folder) {
  return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

// The account's home as the system's account database names it (VELKANO_TEST_ACCOUNT_HOME stands
// for that answer where it is set); empty when it names none.
QByteArray account_home() {
  if (qEnvironmentVariableIsSet("VELKANO_TEST_ACCOUNT_HOME")) return qgetenv("VELKANO_TEST_ACCOUNT_HOME");
  const passwd* account = ::getpwuid(::getuid());
  return account != nullptr && account->pw_dir != nullptr ? QByteArray(account->pw_dir) : QByteArray();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr, "usage: make_demo_home DIR\n");
    return 2;
  }
  // Qt takes "/" for the home when HOME is unset or empty, and "/.config" for the configuration,
  // so the refusals below would guard folders that are not the user's. The account's own home
  // stands in; without one the tool does not run.
  if (qEnvironmentVariableIsEmpty("HOME")) {
    const QByteArray account = account_home();
    if (!account.startsWith('/')) {
      std::fprintf(stderr, "make_demo_home: HOME is not set and the account names no home\n");
      return 1;
    }
    qputenv("HOME", account);
  }
  const QString home = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  // The store written below is the real one of the program's main process: it must be the demo's,
  // never the user's own, which lies where this process's environment names it.
  const QString users_store =
      QFileInfo(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
                QString::fromLatin1(velkano::SETTINGS_ORGANIZATION) + QLatin1Char('/') +
                QString::fromLatin1(velkano::SETTINGS_APPLICATION) + QStringLiteral(".conf"))
          .absoluteFilePath();
  const auto refuse = [&home](const char* why) {
    std::fprintf(stderr, "make_demo_home: %s is %s, not a demo home\n", home.toLocal8Bit().constData(), why);
    return 1;
  };
  // Behind a loop of links nothing can be made, and where the store would land cannot be told.
  const char* const looped = "behind links that lead on without end";
  const QString resolved_home = resolved(home);
  if (resolved_home.isEmpty()) return refuse(looped);
  if (resolved_home == resolved(QDir::homePath())) return refuse("the user's own home");
  // The user's own configuration: where this process's environment puts it, and the one in the
  // user's home, where other programs keep theirs.
  QStringList users_configs;
  for (const QString& config : {QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                                QDir::homePath() + QStringLiteral("/.config")}) {
    // A folder behind a loop of links holds nothing.
    const QString resolved_config = config.isEmpty() ? QString() : resolved(config);
    if (!resolved_config.isEmpty()) users_configs << resolved_config;
  }
  const auto in_users_configuration = [&users_configs](const QString& resolved_path) {
    return std::any_of(users_configs.begin(), users_configs.end(),
                       [&](const QString& config) { return inside(resolved_path, config); });
  };
  if (in_users_configuration(resolved_home)) return refuse("inside the user's own configuration folder");
  // A folder made here is the demo's alone: made private at once. A folder that exists keeps its
  // mode (it may be shared).
  if (!QFileInfo(home).isDir() &&
      (!QDir().mkpath(QFileInfo(home).absolutePath()) ||
       !QDir().mkdir(home, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))) {
    std::fprintf(stderr, "make_demo_home: cannot make the folder %s\n", home.toLocal8Bit().constData());
    return 1;
  }
  // Qt's store finds its file through these at its first use; nothing has used it yet.
  qputenv("HOME", QFile::encodeName(home));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(home).filePath(QStringLiteral(".config"))));
  QSettings where(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(velkano::SETTINGS_ORGANIZATION),
                  QString::fromLatin1(velkano::SETTINGS_APPLICATION));
  const QString demo_store = QFileInfo(where.fileName()).absoluteFilePath();
  if (!demo_store.startsWith(home + QLatin1Char('/'))) return refuse("where the user's own settings are");
  // Where the store's file is written, through every link (DIR/.config may be one into the user's
  // configuration, the file itself one to the user's settings), whether or not that file exists yet.
  const QString resolved_store = resolved(demo_store);
  if (resolved_store.isEmpty()) return refuse(looped);
  if (resolved_store == resolved(users_store) || in_users_configuration(resolved_store)) {
    return refuse("where the user's own settings are");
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
