#pragma once

#include "app/config/config.h"
#include "app/integrations/backend/client.h"
#include "app/integrations/reviews/wb_session.h"
#include "app/platform/secret_protection.h"
#include "tests/support/https_test_server.h"
#include "tests/support/test_env.h"

#include <QFile>
#include <QSettings>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velkano::test_support {

// The reviews tests' starting point: the dark theme, an empty settings store of the program's
// own in the private home, the session's once-a-run clean-up armed again, and the maker's server
// at `server` for a pickup point of id 42.
inline void reset_reviews_environment(const HttpsTestServer& server) {
  config::set_current_theme(QStringLiteral("dark"));
  QSettings probe(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(SETTINGS_ORGANIZATION),
                  QString::fromLatin1(SETTINGS_APPLICATION));
  QFile::remove(probe.fileName());
  config::reset_for_testing(create_native_settings());
  reviews::reset_session_migration_for_testing();
  set_env(backend::SERVER_URL_ENV, server.base_url());
  backend::set_process_server_access(
      backend::ServerAccess{server.trusted(), [] {
                              return std::optional<data::PickpointInfo>(data::PickpointInfo{42, nullptr, "ПВЗ"});
                            }});
}

// While it lives, the user's key file that protects the stored session may be read by others
// (mode 0644), so no session can be protected and none may be stored; mode 0600 again after.
class ExposedSessionKey final {
 public:
  ExposedSessionKey() {
    EXPECT_TRUE(platform::protect_secret("made once").has_value()) << "the key file exists";
    EXPECT_EQ(::chmod(path_.c_str(), 0644), 0) << path_;
  }
  ~ExposedSessionKey() { ::chmod(path_.c_str(), 0600); }
  ExposedSessionKey(const ExposedSessionKey&) = delete;
  ExposedSessionKey& operator=(const ExposedSessionKey&) = delete;

  // What a save is refused with meanwhile.
  static QString refusal() {
    return QString::fromUtf8(reviews::PROTECTION_FAILED_PREFIX) +
           QStringLiteral("файл ключа защиты доступен другим пользователям");
  }

 private:
  std::string path_ = platform::secret_key_file_path();
};

}  // namespace velkano::test_support
