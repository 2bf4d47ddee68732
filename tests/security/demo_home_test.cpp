// The demo's home folder as tools/make_demo_home writes it: the program, started with HOME and
// XDG_CONFIG_HOME in that folder (as tools/run-demo starts it), finds a PIN record that its own
// PIN store opens with the demo's PIN and with no other; the user's own store is never written.
//
// This test process plays the program in the demo: its home is the folder the tool prepares,
// while the tool runs as a user whose own home lies elsewhere, in this test's home, and so does the
// home the account database names (played through VELKANO_TEST_ACCOUNT_HOME), so that a broken
// tool never writes into the configuration of the account that runs the tests.
#include "app/config/config.h"
#include "app/features/security/password_store.h"

#include "tests/support/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>

#include <initializer_list>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace velkano::security {
namespace {

const QString kDemoPin = QStringLiteral("1234");
const QString kTheme = QString::fromLatin1(config::THEME_SETTINGS_KEY);

QString settings_file_under(const QString& config_home) {
  return config_home + QStringLiteral("/Dralvo/VelkanoApp.conf");
}

struct ToolRun {
  int exit_code = -1;
  QByteArray output;
};

// Runs the real tool on `dir` as a user whose home (and Qt's configuration folder) is
// `users_home`, of an account whose home is `account_home`; no value leaves the variable unset.
ToolRun run_tool(const QString& dir, const std::optional<QString>& users_home,
                 const std::optional<QString>& users_config, const QString& account_home) {
  QProcess tool;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("HOME"));
  env.remove(QStringLiteral("XDG_CONFIG_HOME"));
  env.insert(QStringLiteral("VELKANO_TEST_ACCOUNT_HOME"), account_home);
  if (users_home) env.insert(QStringLiteral("HOME"), *users_home);
  if (users_config) env.insert(QStringLiteral("XDG_CONFIG_HOME"), *users_config);
  tool.setProcessEnvironment(env);
  tool.setProcessChannelMode(QProcess::MergedChannels);
  tool.start(QStringLiteral(VELKANO_MAKE_DEMO_HOME), {dir});
  if (!tool.waitForFinished(120000)) {
    tool.kill();
    tool.waitForFinished();
    return {};
  }
  return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, tool.readAll()};
}

class DemoHome : public ::testing::Test {
 protected:
  void SetUp() override {
    demo_home_ = test_support::test_home();
    users_home_ = demo_home_ + QStringLiteral("/the-user");
    demo_settings_ = settings_file_under(demo_home_ + QStringLiteral("/.config"));
    users_settings_ = settings_file_under(users_home_ + QStringLiteral("/.config"));
    // The program's own store of this process is the demo's.
    ASSERT_EQ(QSettings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(SETTINGS_ORGANIZATION),
                        QString::fromLatin1(SETTINGS_APPLICATION))
                  .fileName(),
              demo_settings_);
    QFile::remove(demo_settings_);
    QDir(users_home_).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(users_home_));
    reopen();
  }
  // The user's home is also the account's.
  ToolRun run() { return run_tool(demo_home_, users_home_, users_home_ + QStringLiteral("/.config"), users_home_); }
  // The store as the program's next start reads it from disk.
  static void reopen() { config::reset_for_testing(create_native_settings()); }
  static SettingsStore& store() { return config::settings(); }
  // `wrong` are PINs that must not open it (each costs a full derivation).
  void expect_the_demo_pin_opens(std::initializer_list<const char*> wrong = {"1235"}) const {
    EXPECT_TRUE(PasswordStore::is_configured());
    const std::optional<VerificationPayload> payload = PasswordStore::verification_payload();
    ASSERT_TRUE(payload.has_value());
    EXPECT_TRUE(PasswordStore::verify_payload(kDemoPin, payload));
    for (const char* pin : wrong) EXPECT_FALSE(PasswordStore::verify_payload(QString::fromLatin1(pin), payload)) << pin;
    EXPECT_FALSE(QFile::exists(users_settings_)) << "the user's own settings were written";
  }

  QString demo_home_;
  QString users_home_;
  QString demo_settings_;
  QString users_settings_;
};

TEST_F(DemoHome, AFreshHomeHoldsTheDemoPinAsAFirstSetUpStoresIt) {
  const ToolRun first = run();
  ASSERT_EQ(first.exit_code, 0) << first.output.constData();
  reopen();
  // One digit off, another PIN, the demo's PIN with one more digit, nothing.
  expect_the_demo_pin_opens({"1235", "0000", "12345", ""});
  const std::optional<VerificationPayload> payload = PasswordStore::verification_payload();
  ASSERT_TRUE(payload.has_value());
  EXPECT_EQ(payload->iterations, PasswordStore::ITERATIONS);
  EXPECT_EQ(payload->salt.size(), PasswordStore::SALT_BYTES);
  // Readable by the user only, and the PIN itself is nowhere in it.
  const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
  EXPECT_EQ(QFile::permissions(demo_settings_) & others, QFileDevice::Permissions());
  QFile file(demo_settings_);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_FALSE(file.readAll().contains("=" + kDemoPin.toLatin1())) << "the PIN is stored in the clear";
}

TEST_F(DemoHome, ASecondRunReusesTheHomeAsItIs) {
  ASSERT_EQ(run().exit_code, 0);
  reopen();
  const std::optional<VerificationPayload> before = PasswordStore::verification_payload();
  ASSERT_TRUE(before.has_value());
  // What the operator changed in the demo stays.
  store().setValue(kTheme, QStringLiteral("light"));
  store().sync();

  const ToolRun second = run();
  ASSERT_EQ(second.exit_code, 0) << second.output.constData();
  reopen();
  const std::optional<VerificationPayload> after = PasswordStore::verification_payload();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->salt, before->salt);
  EXPECT_EQ(after->digest, before->digest);
  EXPECT_EQ(store().value_string(kTheme, QString()), QStringLiteral("light"));
  expect_the_demo_pin_opens();
}

TEST_F(DemoHome, ARecordThatTheDemoPinDoesNotOpenIsWrittenAgain) {
  struct Case {
    const char* name;
    std::map<QString, QVariant> record;
  };
  const Case cases[] = {
      // The PIN "2580" under the salt 00 01 .. 0f.
      {"another PIN",
       {{QString::fromLatin1(APP_LOCK_SALT_KEY), QStringLiteral("AAECAwQFBgcICQoLDA0ODw==")},
        {QString::fromLatin1(APP_LOCK_HASH_KEY), QStringLiteral("QigJmGvd9W5y2NLMdaOWrqz6k2P1OeX0Zy1+1PUGEWA=")},
        {QString::fromLatin1(APP_LOCK_ITERATIONS_KEY), 310000},
        {QString::fromLatin1(APP_LOCK_CREDENTIAL_TYPE_KEY), QStringLiteral("pin_v1")}}},
      {"a damaged salt",
       {{QString::fromLatin1(APP_LOCK_SALT_KEY), QStringLiteral("not base64!")},
        {QString::fromLatin1(APP_LOCK_HASH_KEY), QStringLiteral("QigJmGvd9W5y2NLMdaOWrqz6k2P1OeX0Zy1+1PUGEWA=")},
        {QString::fromLatin1(APP_LOCK_CREDENTIAL_TYPE_KEY), QStringLiteral("pin_v1")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(demo_settings_);
    reopen();
    for (const auto& [key, value] : c.record) store().setValue(key, value);
    store().setValue(kTheme, QStringLiteral("light"));
    store().sync();

    const ToolRun tool = run();
    ASSERT_EQ(tool.exit_code, 0) << tool.output.constData();
    reopen();
    expect_the_demo_pin_opens({});
    EXPECT_EQ(store().value_string(kTheme, QString()), QStringLiteral("light"));
  }
}

constexpr QFileDevice::Permissions kShared = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                             QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                             QFileDevice::ExeOther;  // 755
constexpr QFileDevice::Permissions kPrivate =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;  // 700

// Qt reports the owner's bits twice (as the user and as the owner); the user's are left out.
QFileDevice::Permissions mode_of(const QString& path) {
  return QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

// The user's own home and every folder of the user's own configuration are refused, and keep their
// mode and content; so is a demo folder whose store lies in the user's configuration through links,
// also while the user has no settings file there yet, and one whose store lies behind a loop of links.
TEST_F(DemoHome, TheUsersOwnHomeAndConfigurationAreRefused) {
  const QString users_config = users_home_ + QStringLiteral("/.config");
  const QString elsewhere = demo_home_ + QStringLiteral("/elsewhere-config");
  const auto demo_store_in = [](const QString& dir) { return settings_file_under(dir + QStringLiteral("/.config")); };
  const QString linked = demo_home_ + QStringLiteral("/linked");
  const QString dangling = demo_home_ + QStringLiteral("/dangling");
  const QString chained = demo_home_ + QStringLiteral("/chained");
  const QString looped = demo_home_ + QStringLiteral("/looped");
  struct Case {
    const char* name;
    QString dir;
    std::optional<QString> users_home;  // none: HOME unset (the account's home is the user's)
    std::optional<QString> users_config;
    std::vector<std::pair<QString, QString>> links = {};  // made before the run: link, target
  };
  const Case cases[] = {
      {"the user's home", demo_home_, demo_home_, users_config},
      {"the folder of the user's own settings", demo_home_, users_home_, demo_home_ + QStringLiteral("/.config")},
      {"the user's configuration folder", users_config, users_home_, users_config},
      {"a folder inside the user's configuration folder", users_config + QStringLiteral("/demo"), users_home_,
       users_config},
      {"a folder inside the user's configuration folder that does not exist yet",
       users_config + QStringLiteral("/new/demo"), users_home_, users_config},
      {"a folder inside the configuration folder of the user's home, with the environment's elsewhere",
       users_config + QStringLiteral("/demo"), users_home_, elsewhere},
      {"a folder inside the environment's configuration folder", elsewhere + QStringLiteral("/demo"), users_home_,
       elsewhere},
      {"a folder inside the account's configuration folder, with HOME unset",
       users_config + QStringLiteral("/new/demo"), std::nullopt, std::nullopt},
      {"a folder inside the account's configuration folder, with HOME empty",
       users_config + QStringLiteral("/new/demo"), QString(), std::nullopt},
      {"a folder whose .config links to the user's configuration, which holds no settings yet",
       linked,
       users_home_,
       users_config,
       {{linked + QStringLiteral("/.config"), users_config}}},
      {"a folder whose store links to the user's settings file, which does not exist yet",
       dangling,
       users_home_,
       users_config,
       {{demo_store_in(dangling), users_settings_}}},
      // The store links to a link beside the folder, which links through a linked folder.
      {"a folder whose store reaches the user's settings file, which does not exist yet, through a chain of links",
       chained,
       users_home_,
       users_config,
       {{demo_store_in(chained), QStringLiteral("../../../chained-hop")},
        {demo_home_ + QStringLiteral("/chained-hop"),
         demo_home_ + QStringLiteral("/chained-config/Dralvo/VelkanoApp.conf")},
        {demo_home_ + QStringLiteral("/chained-config"), QStringLiteral("the-user/.config")}}},
      {"a folder whose store lies behind a loop of links",
       looped,
       users_home_,
       users_config,
       {{demo_store_in(looped), QStringLiteral("other.conf")},
        {looped + QStringLiteral("/.config/Dralvo/other.conf"), QStringLiteral("VelkanoApp.conf")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(QDir().mkpath(users_config + QStringLiteral("/demo")));
    ASSERT_TRUE(QDir().mkpath(elsewhere + QStringLiteral("/demo")));
    // The user has the program's folder, not its settings file (a row before may have failed and
    // left one): a file made through a link lands.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(users_settings_).path()));
    QFile::remove(users_settings_);
    for (const auto& [link, target] : c.links) {
      ASSERT_TRUE(QDir().mkpath(QFileInfo(link).path()));
      ASSERT_TRUE(QFile::link(target, link)) << link.toStdString();
    }
    ASSERT_FALSE(QFileInfo::exists(users_settings_));
    const bool existed = QFileInfo(c.dir).isDir();
    if (existed) {
      ASSERT_TRUE(QFile::setPermissions(c.dir, kShared));
    }
    const ToolRun tool = run_tool(c.dir, c.users_home, c.users_config, users_home_);
    // Refused as such: not a failure on the way, nor a tool that never ends.
    EXPECT_EQ(tool.exit_code, 1) << tool.output.constData();
    EXPECT_TRUE(tool.output.contains("not a demo home")) << tool.output.constData();
    if (existed) {
      EXPECT_EQ(mode_of(c.dir), kShared) << "the mode of a refused folder changed";
    } else {
      EXPECT_FALSE(QFileInfo::exists(c.dir)) << "a refused folder was made";
    }
    // The store of this process, in the test's home, is looked at below.
    if (c.dir != demo_home_) {
      EXPECT_FALSE(QFileInfo::exists(demo_store_in(c.dir))) << "settings were written in a refused folder";
    }
    EXPECT_FALSE(QFileInfo::exists(users_settings_)) << "the user's own settings were written";
    reopen();
    EXPECT_FALSE(PasswordStore::is_configured());
  }
}

// A folder the tool makes is the user's alone; one that exists keeps its mode.
TEST_F(DemoHome, OnlyAFolderItMakesIsMadePrivate) {
  struct Case {
    const char* name;
    QString dir;
    bool exists;
    QFileDevice::Permissions mode;
  };
  const Case cases[] = {
      {"made by the tool", demo_home_ + QStringLiteral("/made/home"), false, kPrivate},
      {"there already", demo_home_ + QStringLiteral("/there"), true, kShared},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.exists) {
      ASSERT_TRUE(QDir().mkpath(c.dir));
      ASSERT_TRUE(QFile::setPermissions(c.dir, kShared));
    }
    const ToolRun tool = run_tool(c.dir, users_home_, users_home_ + QStringLiteral("/.config"), users_home_);
    ASSERT_EQ(tool.exit_code, 0) << tool.output.constData();
    EXPECT_EQ(mode_of(c.dir), c.mode);
    EXPECT_TRUE(QFileInfo::exists(settings_file_under(c.dir + QStringLiteral("/.config"))));
  }
}

}  // namespace
}  // namespace velkano::security
