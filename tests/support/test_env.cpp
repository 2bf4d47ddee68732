#include "tests/support/test_env.h"

#include <QDir>
#include <QTemporaryDir>

#include <openssl/crypto.h>

#include <cstdlib>
#include <memory>

// Options of the sanitizers in every test program (an ASAN_OPTIONS in the environment still adds
// to them). Leaks are not reported: Qt and OpenSSL keep per-process state until exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0:abort_on_error=0:halt_on_error=1"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

namespace velkano::test_support {

namespace {
std::unique_ptr<QTemporaryDir>& home_dir() {
  static std::unique_ptr<QTemporaryDir> dir;
  return dir;
}
}  // namespace

void set_env(const char* name, const QString& value) {
  if (value.isEmpty()) {
    qunsetenv(name);
  } else {
    qputenv(name, value.toUtf8());
  }
}

void isolate_environment() {
  // As the program does: OpenSSL's clean-up at exit may free a network thread's state twice.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  home_dir() = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/velkano-test-XXXXXX"));
  const QString home = home_dir()->path();
  qputenv("HOME", home.toUtf8());
  qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
  qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
  qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
  qputenv("XDG_RUNTIME_DIR", (home + QStringLiteral("/run")).toUtf8());
  QDir().mkpath(home + QStringLiteral("/run"));
  for (const char* name : {"WB_DUDOV_DB_PATH", "VLK_SERVER_URL", "APPDATA", "LOCALAPPDATA", "QT_SCALE_FACTOR",
                           "QT_SCALE_FACTOR_ROUNDING_POLICY"}) {
    qunsetenv(name);
  }
}

QString test_home() { return home_dir() ? home_dir()->path() : QDir::homePath(); }

}  // namespace velkano::test_support
