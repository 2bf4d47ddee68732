/*
 * Checks where the database is looked for, how its path becomes a read-only URI, and how the
 * active database, settings, theme and bundled files behave. The path rules run mostly on a fake
 * file system, and two tests repeat parts of them on real files. The active database, the theme
 * and the environment are shared by the whole process, so tests that change them reset or clear
 * them again.
 */
#include "app/config/config.h"
#include "tests/support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <set>

using namespace velkano;

namespace {

// A file system and environment made of plain sets, so the Windows rules run here.
struct FakeLocation {
  std::map<QString, QString> env;
  std::set<QString> files;
  QString home = QStringLiteral("C:/Users/op");

  // The functions handed out keep a pointer to this object, so it must outlive every use of the
  // returned inputs.
  config::DbLocationInputs inputs() const {
    config::DbLocationInputs in;
    // A variable that is not set reads as a null string, the same as an empty one to a caller that
    // tests isEmpty().
    in.env = [this](const QString& name) {
      auto it = env.find(name);
      return it == env.end() ? QString() : it->second;
    };
    in.home = home;
    in.is_regular_file = [this](const QString& path) { return files.count(path) > 0; };
    // Paths come back unchanged, so the expected values can be written out literally; links are
    // tested on real files below.
    in.canonical_path = [](const QString& path) { return path; };
    return in;
  }
};

// The part that all standard locations share. A candidate is a base folder followed by this tail,
// for example E:/roam and then the tail.
const QString kTail = QStringLiteral("/com.example/wb_dudov_desktop/wb_dudov_db.sqlite");

}  // namespace

// Each case sets up variables and existing files and names the path that must win.
TEST(DbLocation, ResolvesByTheRules) {
  const QString roaming = QStringLiteral("C:/Users/op/AppData/Roaming");
  const QString local = QStringLiteral("C:/Users/op/AppData/Local");
  struct Case {
    const char* name;
    std::map<QString, QString> env;
    std::set<QString> files;
    QString expected;
  };
  // The first existing file wins in this order: the explicit variable, APPDATA, LOCALAPPDATA, then
  // Roaming, Local and .config under the home folder. When none exists the first candidate is
  // returned anyway: with only LOCALAPPDATA set that is E:/loc plus the tail, and with no
  // variables it is the Roaming folder of the home.
  const std::vector<Case> cases = {
      {"env file wins",
       {{"WB_DUDOV_DB_PATH", "D:/x/live.sqlite"}, {"APPDATA", "E:/roam"}},
       {"D:/x/live.sqlite", "E:/roam" + kTail},
       "D:/x/live.sqlite"},
      {"missing env file is ignored",
       {{"WB_DUDOV_DB_PATH", "D:/x/gone.sqlite"}, {"APPDATA", "E:/roam"}},
       {"E:/roam" + kTail},
       "E:/roam" + kTail},
      {"tilde expands to home",
       {{"WB_DUDOV_DB_PATH", "~/db.sqlite"}},
       {"C:/Users/op/db.sqlite"},
       "C:/Users/op/db.sqlite"},
      {"APPDATA first",
       {{"APPDATA", "E:/roam"}, {"LOCALAPPDATA", "E:/loc"}},
       {"E:/roam" + kTail, "E:/loc" + kTail},
       "E:/roam" + kTail},
      {"LOCALAPPDATA second",
       {{"APPDATA", "E:/roam"}, {"LOCALAPPDATA", "E:/loc"}},
       {"E:/loc" + kTail},
       "E:/loc" + kTail},
      {"home roaming", {}, {roaming + kTail}, roaming + kTail},
      {"home local", {}, {local + kTail}, local + kTail},
      {"home .config", {}, {"C:/Users/op/.config" + kTail}, "C:/Users/op/.config" + kTail},
      {"nothing: first candidate APPDATA", {{"APPDATA", "E:/roam"}, {"LOCALAPPDATA", "E:/loc"}}, {}, "E:/roam" + kTail},
      {"nothing: first candidate LOCALAPPDATA", {{"LOCALAPPDATA", "E:/loc"}}, {}, "E:/loc" + kTail},
      {"nothing: first candidate home", {}, {}, roaming + kTail},
      {"empty variables are skipped", {{"APPDATA", ""}, {"WB_DUDOV_DB_PATH", ""}}, {}, roaming + kTail},
  };
  for (const auto& c : cases) {
    // A fresh location for each case, so no variable or file carries over.
    FakeLocation loc;
    loc.env = c.env;
    loc.files = c.files;
    EXPECT_EQ(config::resolve_db_path(loc.inputs()), c.expected) << c.name;
  }
}

// The explicit variable names something that exists but is a folder, so existence alone must not
// be enough; the search goes on to APPDATA.
TEST(DbLocation, EnvNamingAFolderIsIgnoredOnTheRealFileSystem) {
  QTemporaryDir dir;
  test_support::set_env("WB_DUDOV_DB_PATH", dir.path());
  test_support::set_env("APPDATA", dir.path() + QStringLiteral("/roam"));
  // Opening a file for writing does not create its folders, so they are made first.
  QDir().mkpath(dir.path() + QStringLiteral("/roam/com.example/wb_dudov_desktop"));
  const QString db = dir.path() + QStringLiteral("/roam") + kTail;
  // The temporary object creates an empty file and closes it at the end of the statement. The
  // lookup needs only its existence, not a valid database.
  QFile(db).open(QIODevice::WriteOnly);
  EXPECT_EQ(config::resolve_db_path(), QFileInfo(db).absoluteFilePath());
  // The temporary folder vanishes with this test, so later tests must not see variables that point
  // into it.
  test_support::set_env("WB_DUDOV_DB_PATH", {});
  test_support::set_env("APPDATA", {});
}

// The variable names a symbolic link, and the answer must be the file behind it.
TEST(DbLocation, EnvFileIsCanonical) {
  QTemporaryDir dir;
  const QString real = dir.path() + QStringLiteral("/real.sqlite");
  QFile(real).open(QIODevice::WriteOnly);
  const QString link = dir.path() + QStringLiteral("/link.sqlite");
  QFile::link(real, link);
  test_support::set_env("WB_DUDOV_DB_PATH", link);
  // The expected path is made canonical too, because the temporary folder may itself lie behind a
  // link.
  EXPECT_EQ(config::resolve_db_path(), QFileInfo(real).canonicalFilePath());
  test_support::set_env("WB_DUDOV_DB_PATH", {});
}

TEST(DbUri, PercentEncodesThePath) {
  struct Case {
    QString path;
    QString expected;
  };
  // In a URI, # and ? end the path and % starts an escape, so all three have to be encoded. So do
  // & and =, which keeps a file name from reading like a query option. Non-ASCII letters become
  // their UTF-8 bytes: П is %D0%9F. A Windows path gets forward slashes and one more slash before
  // its drive letter.
  const std::vector<Case> cases = {
      {"/data/wb.sqlite", "file:///data/wb.sqlite?mode=ro&cache=private"},
      {"/data/my db.sqlite", "file:///data/my%20db.sqlite?mode=ro&cache=private"},
      {QString::fromUtf8("/data/Пункт.sqlite"),
       "file:///data/%D0%9F%D1%83%D0%BD%D0%BA%D1%82.sqlite?mode=ro&cache=private"},
      {"/data/a#b.sqlite", "file:///data/a%23b.sqlite?mode=ro&cache=private"},
      {"/data/a?b.sqlite", "file:///data/a%3Fb.sqlite?mode=ro&cache=private"},
      {"/data/100%.sqlite", "file:///data/100%25.sqlite?mode=ro&cache=private"},
      {"/data/a&mode=rw.sqlite", "file:///data/a%26mode%3Drw.sqlite?mode=ro&cache=private"},
      {"C:\\Users\\op\\wb db.sqlite", "file:///C:/Users/op/wb%20db.sqlite?mode=ro&cache=private"},
  };
  for (const auto& c : cases) EXPECT_EQ(config::get_db_uri(c.path), c.expected) << c.path.toStdString();
}

TEST(ActiveDatabase, SwitchReplacesTheSnapshot) {
  test_support::set_env("WB_DUDOV_DB_PATH", {});
  config::reset_for_testing();
  // Held across the switch on purpose: the snapshot is replaced as a whole, not edited, so the old
  // path and URI still match.
  const auto before = config::active_database();
  EXPECT_EQ(before->path, config::DB_PATH());
  config::set_active_database(QStringLiteral("/tmp/copy.sqlite"));
  EXPECT_EQ(config::ACTIVE_DB_PATH(), QStringLiteral("/tmp/copy.sqlite"));
  EXPECT_EQ(config::DB_URI(), QStringLiteral("file:///tmp/copy.sqlite?mode=ro&cache=private"));
  // A reader that took the old snapshot keeps a consistent pair.
  EXPECT_EQ(before->uri, config::get_db_uri(before->path));
  // The backup folder stays beside DB_PATH, even though the active database is now another file.
  EXPECT_EQ(config::BACKUP_DIR(), QFileInfo(config::DB_PATH()).absoluteDir().filePath("backups"));
  config::reset_for_testing();
}

// The argument chooses the store: true opens the persistent one, false one for workers that must
// neither read nor change it.
TEST(Settings, WorkerStoreReturnsDefaultsAndLeavesTheRealStoreAlone) {
  config::reset_for_testing();
  auto real = create_settings(true);
  real->setValue(QStringLiteral("theme"), QStringLiteral("light"));
  // Writes the value out, so that the store opened later can read it.
  real->sync();

  auto worker = create_settings(false);
  // The real store holds light, yet the worker's answers with the given default, dark.
  EXPECT_EQ(worker->value_string(QStringLiteral("theme"), QStringLiteral("dark")), QStringLiteral("dark"));
  worker->setValue(QStringLiteral("theme"), QStringLiteral("dark"));
  worker->remove(QStringLiteral("theme"));
  worker->sync();

  auto again = create_settings(true);
  // Still light, so neither the write nor the removal made through the worker store reached the
  // real one.
  EXPECT_EQ(again->value_string(QStringLiteral("theme"), QStringLiteral("dark")), QStringLiteral("light"));
}

TEST(Settings, TypedReadsConvertLikeQt) {
  auto store = create_settings(true);
  store->setValue(QStringLiteral("flag"), true);
  // Saved as text on purpose: reading it as an integer has to convert "7" to 7.
  store->setValue(QStringLiteral("count"), QStringLiteral("7"));
  store->sync();
  // A second object, so the values are read back from the store and not from the object that set
  // them.
  auto fresh = create_settings(true);
  EXPECT_TRUE(fresh->value_bool(QStringLiteral("flag"), false));
  EXPECT_EQ(fresh->value_int(QStringLiteral("count"), 0), 7);
  EXPECT_EQ(fresh->value_int(QStringLiteral("missing"), 42), 42);
  EXPECT_FALSE(fresh->value_bool(QStringLiteral("missing"), false));
}

TEST(Settings, StoreFileIsPrivate) {
  auto store = create_settings(true);
  store->setValue(QStringLiteral("app_lock_hash"), QStringLiteral("x"));
  store->sync();
  // QSettings itself is asked for the file name, so the test does not depend on where the platform
  // keeps it. The organisation and application names must match those used by create_settings.
  const QString file = QSettings(QSettings::NativeFormat, QSettings::UserScope, "Dralvo", "VelkanoApp").fileName();
  struct stat st {};
  ASSERT_EQ(::stat(file.toLocal8Bit().constData(), &st), 0);
  // The mask keeps only the permission bits: 0600 lets the owner read and write and gives nobody
  // else access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(QFileInfo(file).absolutePath().toLocal8Bit().constData(), &st), 0);
  // The folder needs 0700, because its owner must also be able to enter it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Theme, ReadsTheStoreOnceAndFlips) {
  config::reset_for_testing();
  EXPECT_EQ(config::CURRENT_THEME(), QStringLiteral("dark"));
  EXPECT_TRUE(config::theme_is_dark());
  config::set_current_theme(QStringLiteral("light"));
  EXPECT_FALSE(config::theme_is_dark());

  auto store = std::make_unique<WorkerSettings>();
  // Ownership of the store passes to the configuration. The light theme set above must not survive
  // the reset, so the next read gives the default again.
  config::reset_for_testing(std::move(store));
  EXPECT_EQ(config::CURRENT_THEME(), QStringLiteral("dark"));
  config::reset_for_testing();
}

// The font is named relative to the source tree, and the lookup has to find it in a build that
// does not count as packaged.
TEST(Assets, ResourcePathFindsTheFontsOfTheBuildTree) {
  const QString font = config::resource_path(QStringLiteral("app/assets/fonts/Roboto/Roboto-Regular.ttf"));
  EXPECT_TRUE(QFileInfo::exists(font)) << font.toStdString();
  EXPECT_FALSE(config::is_packaged_build());
}
