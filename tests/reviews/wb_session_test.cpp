/*
 * Checks how a Wildberries session is saved, loaded and cleared in the settings store, and how its
 * tokens are sealed with a key file kept on disk. The fixture gives each test an empty store, no
 * key file and a re-armed migration, since the store and the migration state live for the whole
 * process. Tests place raw values in the store, call save, load or clear, then compare the raw
 * values or the bytes on disk with what is expected. The last group also damages the key file's
 * mode or owner and calls the sealing functions directly.
 */
#include "app/config/config.h"
#include "app/integrations/reviews/wb_session.h"
#include "app/platform/secret_protection.h"

#include <QFile>
#include <QSettings>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>

#include <gtest/gtest.h>

namespace velkano::reviews {
namespace {

using Values = std::map<QString, QString>;

const QString kSession = QString::fromLatin1(WB_SESSION_KEY);
const QString kRefresh = QString::fromLatin1(WB_REFRESH_KEY);
const QString kPhone = QString::fromLatin1(WB_PHONE_KEY);
const QString kRecovery = QString::fromLatin1(WB_RECOVERY_PHONE_KEY);
// Older keys holding clear text; a save, a clear and the first load of a run are each expected to
// remove them.
const QString kLegacyAccess = QStringLiteral("wb_reviews_access_token");
const QString kLegacyRefresh = QStringLiteral("wb_reviews_refresh_token");

// Every test starts from the program's own store on disk, in the isolated home, and a new run.
class SessionStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // Serves only to learn the path of the settings file; the tests work through the store created
    // below.
    QSettings probe(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(SETTINGS_ORGANIZATION),
                    QString::fromLatin1(SETTINGS_APPLICATION));
    settings_file_ = probe.fileName();
    // The old file has to go before the new store is created, or that store would start with the
    // previous test's values.
    QFile::remove(settings_file_);
    // Does nothing when the key file is absent. The next value sealed makes a new key, so nothing
    // sealed in an earlier test can be opened in this one.
    std::filesystem::remove(platform::secret_key_file_path());
    config::reset_for_testing(create_native_settings());
    // The migration runs once a run, so without this a later test in the same process would find
    // it already spent.
    reset_session_migration_for_testing();
  }

  static SettingsStore& store() { return config::settings(); }
  // Adds to what is stored and removes nothing, so callers that need a clean start remove keys
  // first. The sync brings the values to the file.
  static void put(const Values& values) {
    for (const auto& [k, v] : values) store().setValue(k, v);
    store().sync();
  }
  // Reads past the loading code: no unsealing and no fallback between phones. An absent key gives
  // no value, while a stored empty string gives an empty one, and the phone rules are checked on
  // that difference.
  static std::optional<QString> raw(const QString& key) {
    const QVariant v = store().value(key, QVariant());
    return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt;
  }
  // A failed seal is recorded and an empty string returned, because a fatal assertion cannot be
  // used in a function that returns a value.
  static QString protected_form(const QString& plain) {
    const auto sealed = platform::protect_secret(plain.toStdString());
    EXPECT_TRUE(sealed.has_value());
    return QString::fromStdString(sealed.value_or(""));
  }

  QString settings_file_;
};

// ---- Save: promotion and recovery binding -------------------------------------------------------

TEST_F(SessionStore, SaveBindsPhonesByThePromotionRules) {
  struct Case {
    const char* name;
    Values before;
    QString phone;
    bool bind;
    std::optional<QString> reviews_phone;   // expected wb_reviews_phone (no value: absent)
    std::optional<QString> recovery_phone;  // expected app_lock_recovery_phone
  };
  // Without binding, the previous phone moves to the recovery key only if that key is absent or
  // empty: with ...01 stored, saving ...02 leaves phone ...02 and recovery ...01, but a recovery
  // of ...09 stays ...09. With binding, ...02 goes to both keys.
  const Case cases[] = {
      {"no phone: both phones unchanged",
       {{kPhone, "79990000001"}, {kRecovery, "79990000009"}},
       "",
       false,
       "79990000001",
       "79990000009"},
      {"previous A, no recovery: A is promoted",
       {{kPhone, "79990000001"}},
       "79990000002",
       false,
       "79990000002",
       "79990000001"},
      {"previous A, empty recovery: A is promoted",
       {{kPhone, "79990000001"}, {kRecovery, ""}},
       "79990000002",
       false,
       "79990000002",
       "79990000001"},
      {"recovery R kept on a switch",
       {{kPhone, "79990000001"}, {kRecovery, "79990000009"}},
       "79990000002",
       false,
       "79990000002",
       "79990000009"},
      {"nothing before: no recovery made", {}, "79990000002", false, "79990000002", std::nullopt},
      {"binding replaces both",
       {{kPhone, "79990000001"}, {kRecovery, "79990000009"}},
       "79990000002",
       true,
       "79990000002",
       "79990000002"},
      {"blanks around the phone dropped", {}, "  79990000002 ", true, "79990000002", "79990000002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole table, so each row clears the keys itself. Otherwise the
    // recovery phone left by one row would decide the outcome of the next, such as the row that
    // expects none.
    for (const QString& k : {kSession, kRefresh, kPhone, kRecovery, kLegacyAccess, kLegacyRefresh}) store().remove(k);
    put(c.before);
    put({{kLegacyAccess, "old-plain-token"}, {kLegacyRefresh, "old-plain-refresh"}});

    save_wb_session(QStringLiteral("  session-1 "), QStringLiteral(" refresh with blanks "), c.phone,
                    SaveOptions{c.bind});

    EXPECT_EQ(raw(kPhone), c.reviews_phone);
    EXPECT_EQ(raw(kRecovery), c.recovery_phone);
    // Looked at before the load below, which may drop these keys itself, so their absence here is
    // the save's doing.
    EXPECT_FALSE(raw(kLegacyAccess).has_value());
    EXPECT_FALSE(raw(kLegacyRefresh).has_value());
    const WBSession session = load_wb_session();
    EXPECT_EQ(session.access_token, "session-1");
    EXPECT_EQ(session.refresh_token, " refresh with blanks ");  // stored unchanged
  }
}

TEST_F(SessionStore, BlankSessionIdIsRefusedAndNothingChanges) {
  save_wb_session(QStringLiteral("kept"), QStringLiteral("kept-refresh"), QStringLiteral("79990000001"));
  put({{kLegacyAccess, "legacy"}});
  const std::map<QString, std::optional<QString>> before = {{kSession, raw(kSession)},
                                                            {kRefresh, raw(kRefresh)},
                                                            {kPhone, raw(kPhone)},
                                                            {kRecovery, raw(kRecovery)},
                                                            {kLegacyAccess, raw(kLegacyAccess)}};

  // Null, spaces only, and tab with newline: each is empty once trimmed.
  for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral("\t\n")}) {
    try {
      // A new phone and binding are passed as well, so a save that wrote the phones before
      // checking the id would show up in the comparison below.
      save_wb_session(blank, QStringLiteral("r"), QStringLiteral("79990000002"), SaveOptions{true});
      ADD_FAILURE() << "a blank session id was stored";
    } catch (const WBSessionError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("Пустая сессия Wildberries"));
    }
  }
  // Raw values are compared, not loaded ones. Sealing the same text twice gives different values,
  // so even a rewrite of the same session would be noticed.
  for (const auto& [k, v] : before) EXPECT_EQ(raw(k), v) << k.toStdString();
}

TEST_F(SessionStore, ClearRemovesTheSessionAndKeepsThePhones) {
  put({{kRecovery, "79990000009"}});
  save_wb_session(QStringLiteral("s"), QStringLiteral("r"), QStringLiteral("79990000001"));
  // Placed after the save, which would have removed them.
  put({{kLegacyAccess, "legacy"}, {kLegacyRefresh, "legacy"}});

  clear_wb_session();

  WBSession session = load_wb_session();
  EXPECT_TRUE(session.access_token.isEmpty());
  EXPECT_TRUE(session.refresh_token.isEmpty());
  EXPECT_EQ(session.phone, "79990000001");
  for (const QString& k : {kSession, kRefresh, kLegacyAccess, kLegacyRefresh}) EXPECT_FALSE(raw(k)) << k.toStdString();

  // With the reviews phone gone, only the recovery phone ...09 is left for the load to return.
  store().remove(kPhone);
  EXPECT_EQ(load_wb_session().phone, "79990000009");  // the recovery phone stands in
}

// ---- Load ---------------------------------------------------------------------------------------

TEST_F(SessionStore, LoadReadsWhatIsStored) {
  struct Case {
    const char* name;
    Values stored;  // raw values; "<protected:x>" is x in protected form
    WBSession expected;
  };
  const Case cases[] = {
      {"nothing stored", {}, {}},
      {"only the recovery phone", {{kRecovery, "79990000009"}}, {"", "", "79990000009"}},
      {"empty reviews phone: recovery phone", {{kPhone, ""}, {kRecovery, "79990000009"}}, {"", "", "79990000009"}},
      {"protected values",
       {{kSession, "<protected:s-1>"}, {kRefresh, "<protected:r-1>"}, {kPhone, "79990000001"}},
       {"s-1", "r-1", "79990000001"}},
      {"plain value of an earlier run",
       {{kSession, "plain-session"}, {kRefresh, "plain-refresh"}},
       {"plain-session", "plain-refresh", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const QString& k : {kSession, kRefresh, kPhone, kRecovery}) store().remove(k);
    for (const auto& [k, v] : c.stored) {
      // "<protected:" is 11 characters long, so "<protected:s-1>" becomes "s-1>" and then, with
      // the last character chopped, "s-1", which is sealed before it is stored.
      store().setValue(k, v.startsWith("<protected:") ? protected_form(v.mid(11).chopped(1)) : v);
    }
    // Makes each row the first load of a run, so the plain values pass through the migration too.
    reset_session_migration_for_testing();
    const WBSession session = load_wb_session();
    EXPECT_EQ(session.access_token, c.expected.access_token);
    EXPECT_EQ(session.refresh_token, c.expected.refresh_token);
    EXPECT_EQ(session.phone, c.expected.phone);
  }
}

TEST_F(SessionStore, FirstLoadOfARunProtectsPlainValuesAndDropsLegacyKeys) {
  put({{kSession, "plain-session"},
       {kRefresh, "plain-refresh"},
       {kLegacyAccess, "legacy-access"},
       {kLegacyRefresh, "legacy-refresh"}});

  // The load that migrates must still return the clear value, though it replaces the stored one
  // with its sealed form.
  EXPECT_EQ(load_wb_session().access_token, "plain-session");

  EXPECT_FALSE(raw(kLegacyAccess).has_value());
  EXPECT_FALSE(raw(kLegacyRefresh).has_value());
  for (const QString& k : {kSession, kRefresh}) {
    EXPECT_TRUE(platform::is_protected_secret(raw(k).value_or("").toStdString())) << k.toStdString();
  }
  // On disk as well, since the migration syncs.
  QFile file(settings_file_);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  for (const char* secret : {"plain-session", "plain-refresh", "legacy-access", "legacy-refresh"}) {
    EXPECT_FALSE(bytes.contains(secret)) << secret;
  }
  // This load starts from sealed values, which shows that the migration wrote something that opens
  // again.
  const WBSession again = load_wb_session();
  EXPECT_EQ(again.access_token, "plain-session");
  EXPECT_EQ(again.refresh_token, "plain-refresh");
}

TEST_F(SessionStore, AlteredProtectedValueReadsAsNoSession) {
  save_wb_session(QStringLiteral("session-to-alter"), QStringLiteral("r"));
  const QString sealed = raw(kSession).value();
  // sizeof counts the terminating zero, hence the minus one; this holds only while the prefix is a
  // character array and not a pointer.
  const qsizetype prefix = qsizetype(sizeof(platform::SECRET_PREFIX) - 1);
  struct Case {
    const char* name;
    QString value;
  };
  QString flipped = sealed;
  // Picks a character in the sealed part, past the prefix: with a prefix of 4 in a value of 44 the
  // index is 4 + 40 / 2 = 24.
  const qsizetype middle = prefix + (sealed.size() - prefix) / 2;
  // An A becomes B and anything else becomes A, so the character is sure to change and stays a
  // base64 letter. The value must then be refused when it is opened, not for bad encoding.
  flipped[middle] = flipped[middle] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
  const Case cases[] = {
      {"one character changed", flipped},
      {"cut short", sealed.left(sealed.size() - 8)},
      {"not base64", QString::fromLatin1(platform::SECRET_PREFIX) + QStringLiteral("***")},
      {"prefix only", QString::fromLatin1(platform::SECRET_PREFIX)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written straight to the store, since a save would seal the damaged text as a new session.
    // The load must answer with an empty token and not throw.
    store().setValue(kSession, c.value);
    EXPECT_TRUE(load_wb_session().access_token.isEmpty());
  }
  // A key that is not the one the value was sealed with opens nothing either.
  store().setValue(kSession, sealed);
  // Proves that the untouched value still opens, so the empty result below can only come from the
  // missing key.
  ASSERT_EQ(load_wb_session().access_token, "session-to-alter");
  // The load has to go back to the file for its key; one kept in memory would still open the
  // value.
  std::filesystem::remove(platform::secret_key_file_path());
  EXPECT_TRUE(load_wb_session().access_token.isEmpty());
}

// ---- At rest ------------------------------------------------------------------------------------

mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Drops the file type bits and keeps the permissions: 0100600 becomes 0600. After a failed stat
  // the zeroed structure gives 0, which matches no mode expected here.
  return st.st_mode & 0777;
}

TEST_F(SessionStore, FilesOnDiskHoldNoTokenAndOnlyTheUserMayReadThem) {
  const QString token = QStringLiteral("secret-session-id-7f3a");
  const QString refresh = QStringLiteral("secret-refresh-9c1b");
  save_wb_session(token, refresh, QStringLiteral("79990000001"));

  const std::string key_file = platform::secret_key_file_path();
  for (const std::string& path : {settings_file_.toStdString(), key_file}) {
    SCOPED_TRACE(path);
    QFile file(QString::fromStdString(path));
    // Fatal, because an unopened file would read as empty and pass the searches below without
    // proving anything.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains(token.toUtf8()));
    EXPECT_FALSE(bytes.contains(refresh.toUtf8()));
    EXPECT_EQ(mode_of(path), 0600u);
  }
  EXPECT_EQ(mode_of(std::filesystem::path(key_file).parent_path().string()), 0700u);
  EXPECT_EQ(std::filesystem::file_size(key_file), 32u);
  // The phone is no secret and stays readable for the lock dialog.
  EXPECT_EQ(raw(kPhone), "79990000001");
}

TEST_F(SessionStore, SaveIsRefusedWhenTheKeyCannotBeTrusted) {
  // Creates the key and a session sealed with it. No phone is given, so a phone found later could
  // only come from a refused save.
  save_wb_session(QStringLiteral("first-session"), QStringLiteral("first-refresh"));
  const std::string key_file = platform::secret_key_file_path();
  // Each spoil needs its mend before the next row, which expects the first session to open again.
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::function<void()> mend;
  };
  std::vector<Case> cases = {
      {"key readable by others", [&] { ::chmod(key_file.c_str(), 0644); }, [&] { ::chmod(key_file.c_str(), 0600); }},
      {"key writable by the group", [&] { ::chmod(key_file.c_str(), 0620); }, [&] { ::chmod(key_file.c_str(), 0600); }},
  };
  // Only root may give a file to another user, so this row is added only then. The assertions
  // inside the lambdas leave just the lambda, not the test.
  if (::geteuid() == 0) {
    cases.push_back({"key owned by another user", [&] { ASSERT_EQ(::chown(key_file.c_str(), 65534, 65534), 0); },
                     [&] { ASSERT_EQ(::chown(key_file.c_str(), 0, 0), 0); }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil();
    try {
      save_wb_session(QStringLiteral("second-session"), QStringLiteral("second-refresh"),
                      QStringLiteral("79990000002"));
      ADD_FAILURE() << "a session was stored under a key others may know";
    } catch (const WBSessionError& error) {
      // Only the start is compared, since the rest of the message names the particular cause.
      EXPECT_TRUE(error.message().startsWith(QString::fromUtf8(PROTECTION_FAILED_PREFIX))) << error.what();
    }
    // Nothing was written: no clear text, the phone untouched, and the first session still opens
    // once the key is sound again.
    QFile file(settings_file_);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("second-session"));
    EXPECT_FALSE(raw(kPhone).has_value());
    // A key others may know opens nothing either.
    EXPECT_TRUE(load_wb_session().access_token.isEmpty());
    c.mend();
    EXPECT_EQ(load_wb_session().access_token, "first-session");
  }
}

TEST_F(SessionStore, ProtectionRoundTripsAnyTextAndNeverShowsIt) {
  for (const std::string& text : {std::string(), std::string("a"), std::string("сессия-Ж"), std::string(1000, 'x')}) {
    const auto sealed = platform::protect_secret(text);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_TRUE(platform::is_protected_secret(*sealed));
    // An empty text is found in any string, and one or two characters could turn up in the sealed
    // value by chance.
    if (text.size() > 2) {
      EXPECT_EQ(sealed->find(text), std::string::npos);
    }
    // A failed opening gives no value, which differs from an empty string, so the empty text is
    // really checked too.
    EXPECT_EQ(platform::unprotect_secret(*sealed), text);
    // A fresh nonce every time: the same text never seals to the same value.
    EXPECT_NE(platform::protect_secret(text), sealed);
  }
  // Text that was never sealed is refused, not handed back. Accepting plain values of an earlier
  // run is therefore the work of the session load.
  EXPECT_FALSE(platform::unprotect_secret("plain value").has_value());
}

}  // namespace
}  // namespace velkano::reviews
