// The kit gallery, a developer's tool, keeps no settings of the user who runs it: its shots switch
// the theme and show widgets that read the program's settings, and the user's configuration stays
// as it was, wherever the user's environment puts it.
#include "tests/support/test_env.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>

#include <gtest/gtest.h>

namespace velkano {
namespace {

// Every file under `folder`, none when it does not exist.
QStringList files_under(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  return files;
}

TEST(KitGallery, AShotLeavesTheUsersConfigurationAsItWas) {
  const QString users_home = test_support::test_home() + QStringLiteral("/the-user");
  const QString users_config = users_home + QStringLiteral("/.config");
  const QString shots = test_support::test_home() + QStringLiteral("/shots");
  struct Case {
    const char* name;
    bool config_named;  // XDG_CONFIG_HOME names the user's configuration; else Qt takes HOME/.config
  };
  const Case cases[] = {
      {"XDG_CONFIG_HOME names the user's configuration", true},
      {"XDG_CONFIG_HOME unset: the configuration in the user's home", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(QDir(users_home).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(users_home));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), users_home);
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    if (c.config_named) env.insert(QStringLiteral("XDG_CONFIG_HOME"), users_config);
    QProcess gallery;
    gallery.setProcessEnvironment(env);
    gallery.setProcessChannelMode(QProcess::MergedChannels);
    // The page whose pictures read the program's settings (the picture hosts).
    gallery.start(QStringLiteral(VELKANO_KIT_GALLERY),
                  {QStringLiteral("--shot"), shots, QStringLiteral("--page"), QStringLiteral("views")});
    if (!gallery.waitForFinished(120000)) {
      gallery.kill();
      gallery.waitForFinished();
      FAIL() << "the gallery did not end within two minutes";
    }
    const QByteArray output = gallery.readAll();
    ASSERT_EQ(gallery.exitStatus(), QProcess::NormalExit) << output.constData();
    EXPECT_EQ(gallery.exitCode(), 0) << output.constData();
    const QStringList written = files_under(users_config);
    EXPECT_TRUE(written.isEmpty()) << "the gallery wrote into the user's configuration: "
                                   << written.join(QStringLiteral(", ")).toStdString();
  }
}

}  // namespace
}  // namespace velkano
