/*
 * Checks how a PIN is derived, stored, read back and verified. The PinStore tests write raw
 * settings or call set_password(), usually reopen the store from disk, read the credential into a
 * payload and verify PINs against it. The PinDerivation tests call the derivation and the check
 * directly and need no settings. The store is shared by the whole process, so tables that write to
 * it call SetUp() before each row to start empty.
 */
#include "app/config/config.h"
#include "app/features/security/password_store.h"
#include "app/integrations/reviews/wb_session.h"

#include <QFile>
#include <QSettings>

#include <climits>
#include <map>
#include <optional>

#include <gtest/gtest.h>

namespace velkano::security {
namespace {

// The keys are the program's own constants, so the tests write under the names the program uses.
const QString kSalt = QString::fromLatin1(APP_LOCK_SALT_KEY);
const QString kHash = QString::fromLatin1(APP_LOCK_HASH_KEY);
const QString kIterations = QString::fromLatin1(APP_LOCK_ITERATIONS_KEY);
const QString kType = QString::fromLatin1(APP_LOCK_CREDENTIAL_TYPE_KEY);
const QString kPhone = QString::fromLatin1(reviews::WB_PHONE_KEY);
const QString kRecovery = QString::fromLatin1(reviews::WB_RECOVERY_PHONE_KEY);

// The PIN "2580" under the salt 00 01 .. 0f, computed outside the program: at the default count
// and at 1000 iterations.
const QString kKnownSalt = QStringLiteral("AAECAwQFBgcICQoLDA0ODw==");
// Base64 of 32 bytes, 44 characters with padding. This hash and the next share PIN and salt and
// differ only by the iteration count, so they show which count was used.
const QString kKnownHash = QStringLiteral("QigJmGvd9W5y2NLMdaOWrqz6k2P1OeX0Zy1+1PUGEWA=");
const QString kKnownHash1000 = QStringLiteral("hdqJm5mLWbCO0Uw/jpVW0QJQAgZLbTYOjkTs67KHQ20=");

using Values = std::map<QString, QVariant>;

// Every test starts from the program's own settings store on disk, empty.
class PinStore : public ::testing::Test {
 protected:
  // Also called by hand inside loops, where it clears what the previous row stored. The file goes
  // first, then a new store is opened on the empty place.
  void SetUp() override {
    QSettings probe(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(SETTINGS_ORGANIZATION),
                    QString::fromLatin1(SETTINGS_APPLICATION));
    QFile::remove(probe.fileName());
    config::reset_for_testing(create_native_settings());
  }
  // Fetched at each call, because reset_for_testing() installs another store and a reference kept
  // across it could be stale.
  static SettingsStore& store() { return config::settings(); }
  // Adds to what is stored: keys not named keep their values. The sync() writes to disk, so that
  // reopen() finds the change.
  static void put(const Values& values) {
    for (const auto& [k, v] : values) store().setValue(k, v);
    store().sync();
  }
  static void put_known_credential() {
    put({{kSalt, kKnownSalt}, {kHash, kKnownHash}, {kIterations, 310000}, {kType, QStringLiteral("pin_v1")}});
  }
  // The store as a new run reads it from disk.
  static void reopen() { config::reset_for_testing(create_native_settings()); }
};

// ---- The derivation ------------------------------------------------------------------------------

TEST(PinDerivation, KnownAnswerVectors) {
  struct Case {
    const char* password;
    const char* salt;
    int iterations;
    const char* digest_hex;
  };
  // PBKDF2-HMAC-SHA256, the first 32 bytes of the published 64-byte vectors.
  const Case cases[] = {
      {"passwd", "salt", 1, "55a1fa4ae808556f7f2768adb58865222bdc39ffaea92a38ec66276b6d81d7a5"},
      {"Password", "NaCl", 80000, "4ddc1f9a8753e5b38e315758593ec76038f07aaabca1c6f932638d0b67bc52f2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    // PBKDF2 builds its output in blocks as long as the hash, 32 bytes for SHA-256. The first
    // block does not depend on the total length, so the start of a 64-byte vector is a valid
    // expectation.
    const std::optional<QByteArray> digest = PasswordStore::derive(c.password, c.salt, c.iterations);
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(digest->toHex(), QByteArray(c.digest_hex));
  }
}

TEST(PinDerivation, CountsOutsideTheBoundsDeriveNothing) {
  // Zero and a negative count, the first value above the bound, and two extremes. LLONG_MAX cut to
  // 32 bits would become -1, so it also covers a count too large for an int.
  for (const long long count :
       {0LL, -1LL, PasswordStore::MAX_ITERATIONS + 1, static_cast<long long>(INT_MAX), LLONG_MAX}) {
    SCOPED_TRACE(count);
    EXPECT_FALSE(PasswordStore::derive("2580", "salt", count).has_value());
  }
  // An altered huge count in a payload is refused before any derivation: without the bound this
  // check would run for hours.
  const VerificationPayload tampered{QByteArray::fromBase64(kKnownSalt.toLatin1()),
                                     QByteArray::fromBase64(kKnownHash.toLatin1()), INT_MAX};
  EXPECT_FALSE(PasswordStore::verify_payload(QStringLiteral("2580"), tampered));
  // A missing payload simply does not match, so the result of verification_payload() can be passed
  // on without a check.
  EXPECT_FALSE(PasswordStore::verify_payload(QStringLiteral("2580"), std::nullopt));
}

// ---- Whether a PIN is set ---------------------------------------------------------------------------

TEST_F(PinStore, ConfiguredOnlyWithHashSaltAndTheCredentialType) {
  // A PIN counts as set only with a hash that is not empty, a salt and the type pin_v1. The
  // iteration count may be missing, since a default stands in for it.
  struct Case {
    const char* name;
    Values values;
    bool configured;
  };
  const Case cases[] = {
      {"nothing stored", {}, false},
      {"pin_v1 with an empty hash",
       {{kSalt, kKnownSalt}, {kHash, QString()}, {kType, QStringLiteral("pin_v1")}},
       false},
      {"pin_v1 without a salt", {{kHash, kKnownHash}, {kType, QStringLiteral("pin_v1")}}, false},
      {"another credential type",
       {{kSalt, kKnownSalt}, {kHash, kKnownHash}, {kType, QStringLiteral("password_v1")}},
       false},
      {"no credential type", {{kSalt, kKnownSalt}, {kHash, kKnownHash}}, false},
      {"hash, salt and pin_v1, no count",
       {{kSalt, kKnownSalt}, {kHash, kKnownHash}, {kType, QStringLiteral("pin_v1")}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture runs SetUp() once per test, not per row. Without this call the salt stored by
    // the second row would remain, and the third row, meant to lack one, would count as
    // configured.
    SetUp();
    put(c.values);
    EXPECT_EQ(PasswordStore::is_configured(), c.configured);
  }
}

// ---- Verification of a stored credential ---------------------------------------------------------

TEST_F(PinStore, AStoredKnownCredentialVerifiesOnlyItsPin) {
  put_known_credential();
  // Reading from disk shows that the credential survives a restart and not just in memory.
  reopen();
  ASSERT_TRUE(PasswordStore::is_configured());
  const PayloadReading reading = PasswordStore::read_verification_payload();
  ASSERT_EQ(reading.status, PayloadStatus::ok);
  ASSERT_TRUE(reading.payload.has_value());
  EXPECT_EQ(reading.payload->iterations, 310000);
  // The 24 characters of the stored salt decode to 16 bytes.
  EXPECT_EQ(reading.payload->salt.size(), 16);
  // The wrong PINs are near misses: last digit, first digit, one digit short, one too many, and
  // none at all.
  const struct {
    const char* pin;
    bool matches;
  } cases[] = {{"2580", true}, {"2581", false}, {"1580", false}, {"258", false}, {"25800", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pin);
    EXPECT_EQ(PasswordStore::verify_payload(QString::fromLatin1(c.pin), reading.payload), c.matches);
  }
}

TEST_F(PinStore, TheStoredCountIsTheOneUsed) {
  // Without the key the default count applies; a credential kept with another count verifies
  // with that count, and not with the default.
  put({{kSalt, kKnownSalt}, {kHash, kKnownHash}, {kType, QStringLiteral("pin_v1")}});
  // The known hash was made with 310000 iterations, so a match without a stored count shows that
  // the default is 310000.
  EXPECT_TRUE(PasswordStore::verify_payload(QStringLiteral("2580"), PasswordStore::verification_payload()));

  // Salt and type stay from the first put(); only hash and count change. The count is given as
  // text here, which must be read as a number too.
  put({{kHash, kKnownHash1000}, {kIterations, QStringLiteral("1000")}});
  reopen();
  const std::optional<VerificationPayload> payload = PasswordStore::verification_payload();
  ASSERT_TRUE(payload.has_value());
  EXPECT_EQ(payload->iterations, 1000);
  EXPECT_TRUE(PasswordStore::verify_payload(QStringLiteral("2580"), payload));

  // The hash still belongs to 1000 iterations, so under a count of 310000 even the right PIN gives
  // another digest and fails.
  put({{kIterations, 310000}});
  EXPECT_FALSE(PasswordStore::verify_payload(QStringLiteral("2580"), PasswordStore::verification_payload()));
}

TEST_F(PinStore, DamagedOrOutOfBoundsValuesVerifyNothingAndSaySo) {
  // Each row damages one value of a valid credential, and the status names the value that was
  // refused.
  struct Case {
    const char* name;
    Values change;
    PayloadStatus status;
  };
  // Some rows are well formed but have the wrong size: 4000 letters A decode to 3000 bytes, and
  // the known salt used as a hash gives 16 bytes instead of 32. The stray character needs strict
  // decoding, since Qt's default skips invalid characters. A fraction is refused and not rounded,
  // and twenty nines exceed 64 bits and must not wrap into a valid count.
  const Case cases[] = {
      {"salt not base64", {{kSalt, QStringLiteral("%%not-base64%%")}}, PayloadStatus::bad_salt},
      {"salt with a stray character", {{kSalt, QStringLiteral("AAECAwQFBgcICQoLDA0O*w==")}}, PayloadStatus::bad_salt},
      {"salt removed", {{kSalt, QVariant()}}, PayloadStatus::bad_salt},
      {"salt far too long", {{kSalt, QString(4000, QLatin1Char('A'))}}, PayloadStatus::bad_salt},
      {"hash not base64", {{kHash, QStringLiteral("####")}}, PayloadStatus::bad_digest},
      {"hash of 16 bytes", {{kHash, kKnownSalt}}, PayloadStatus::bad_digest},
      {"count not a number", {{kIterations, QStringLiteral("many")}}, PayloadStatus::bad_iterations},
      {"count with a fraction", {{kIterations, QStringLiteral("310000.5")}}, PayloadStatus::bad_iterations},
      {"count zero", {{kIterations, 0}}, PayloadStatus::bad_iterations},
      {"count negative", {{kIterations, QStringLiteral("-310000")}}, PayloadStatus::bad_iterations},
      {"count just above the bound",
       {{kIterations, QString::number(PasswordStore::MAX_ITERATIONS + 1)}},
       PayloadStatus::bad_iterations},
      {"count of the largest int", {{kIterations, QString::number(INT_MAX)}}, PayloadStatus::bad_iterations},
      {"count beyond 64 bits", {{kIterations, QStringLiteral("99999999999999999999")}}, PayloadStatus::bad_iterations},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    put_known_credential();
    for (const auto& [k, v] : c.change) {
      // An invalid QVariant in the table means that the key is removed, not that an empty value is
      // stored.
      if (v.isValid()) {
        store().setValue(k, v);
      } else {
        store().remove(k);
      }
    }
    store().sync();
    reopen();
    const PayloadReading reading = PasswordStore::read_verification_payload();
    EXPECT_EQ(reading.status, c.status);
    EXPECT_FALSE(reading.payload.has_value());
    // The right PIN is used on purpose: a refusal can then come only from the damaged value.
    EXPECT_FALSE(PasswordStore::verify_payload(QStringLiteral("2580"), PasswordStore::verification_payload()));
  }
}

// ---- Setting a PIN -----------------------------------------------------------------------------------

TEST_F(PinStore, TwoSavesOfOnePinGiveDifferentSaltsAndBothVerify) {
  ASSERT_TRUE(PasswordStore::set_password(QStringLiteral("4711")));
  reopen();
  // Read before the second save, so it still holds the first salt and digest after the store has
  // been overwritten.
  const std::optional<VerificationPayload> first = PasswordStore::verification_payload();
  // Base64 turns three bytes into four characters, with padding: 16 bytes of salt give 24, 32
  // bytes of digest give 44.
  EXPECT_EQ(store().value_string(kSalt, {}).size(), 24);
  EXPECT_EQ(store().value_string(kHash, {}).size(), 44);
  EXPECT_EQ(store().value_int(kIterations, 0), 310000);
  EXPECT_EQ(store().value_string(kType, {}), "pin_v1");
  EXPECT_TRUE(PasswordStore::is_configured());

  ASSERT_TRUE(PasswordStore::set_password(QStringLiteral("4711")));
  reopen();
  const std::optional<VerificationPayload> second = PasswordStore::verification_payload();
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  // A new salt for each save makes the digests differ as well, so equal PINs cannot be recognised
  // by equal hashes.
  EXPECT_NE(first->salt, second->salt);
  EXPECT_NE(first->digest, second->digest);
  EXPECT_TRUE(PasswordStore::verify_payload(QStringLiteral("4711"), first));
  EXPECT_TRUE(PasswordStore::verify_payload(QStringLiteral("4711"), second));
  EXPECT_FALSE(PasswordStore::verify_payload(QStringLiteral("4712"), second));
  // The digest is not the PIN: nothing in the store shows it.
  for (const QString& k : {kSalt, kHash, kIterations, kType})
    EXPECT_FALSE(store().value_string(k, {}).contains(QStringLiteral("4711"))) << k.toStdString();
}

TEST_F(PinStore, SettingAPinBindsTheReviewsPhoneOnlyWhenNoRecoveryPhoneIsSet) {
  // Setting a PIN copies the reviews phone to the recovery phone only if none is stored. An
  // existing recovery number is kept, and with neither number stored it stays empty.
  struct Case {
    const char* name;
    Values before;
    QString recovery_after;
  };
  const Case cases[] = {
      {"reviews phone, no recovery phone", {{kPhone, QStringLiteral("79990001122")}}, QStringLiteral("79990001122")},
      {"both stored",
       {{kPhone, QStringLiteral("79990001122")}, {kRecovery, QStringLiteral("79995554433")}},
       QStringLiteral("79995554433")},
      {"neither stored", {}, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a fresh store the recovery phone from one row would still be there in the next and
    // decide its result.
    SetUp();
    put(c.before);
    ASSERT_TRUE(PasswordStore::set_password(QStringLiteral("0000")));
    reopen();
    // A missing key reads as an empty string, and QString() equals it, so the last row passes
    // whether the key is absent or empty.
    EXPECT_EQ(store().value_string(kRecovery, {}), c.recovery_after);
  }
}

}  // namespace
}  // namespace velkano::security
