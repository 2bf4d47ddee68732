/*
 * Checks the update path in layers: version comparison, the canonical bytes a signature covers,
 * signature verification, the rules that turn a manifest into an offer, and the whole fetch over
 * HTTPS from a local test server. The lower layers call their functions directly with tables of
 * cases. The fetch tests go through a fixture that points the client at the server and hands it
 * the public half of the signing key. Two outcomes are kept apart: a well-formed manifest that may
 * not be offered gives an empty optional, while an answer that cannot be read raises UpdateError.
 */
#include "app/data/json_limits.h"
#include "app/integrations/backend/client.h"
#include "app/services/update_check.h"
#include "tests/server/json_answers.h"
#include "tests/server/update_fixtures.h"
#include "tests/support/deep_json.h"
#include "tests/support/https_test_server.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

namespace velkano::update_check {
namespace {

using test_support::HttpsTestServer;
using test_support::ScriptedAnswer;
using test_support::TestSigningKey;

// ---- Versions -----------------------------------------------------------------------------------

TEST(UpdateVersion, Comparison) {
  const struct {
    const char* available;
    const char* current;
    bool newer;
  } cases[] = {
      {"0.0.14", "0.0.13", true},    {"0.0.13", "0.0.13", false},
      {"0.0.13.0", "0.0.13", false}, {"0.0.13.1", "0.0.13", true},
      {"0.0.12", "0.0.13", false},   {"10.0.0", "9.9.9", true},
      {"0.1", "0.0.13", false},      {"1.2.3.4.5", "0.0.1", false},
      {"1.2.x", "0.0.1", false},     {" 1.2.3", "0.0.1", false},
      {"1..3", "0.0.1", false},      {"0.0.14", "0.1", false},
      {"१.२.३", "0.0.1", false},     {"99999999999999999999.0.0", "0.0.1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.available) + " vs " + c.current);
    // UTF-8 decoding matters for the row with Devanagari digits, which must reach the parser as
    // digits that are not ASCII.
    EXPECT_EQ(is_newer_version(QString::fromUtf8(c.available), QString::fromUtf8(c.current)), c.newer);
  }
  EXPECT_EQ(version_tuple("1.2.3.4"), (std::vector<std::uint64_t>{1, 2, 3, 4}));
}

// ---- Canonical form -----------------------------------------------------------------------------

TEST(UpdateManifest, CanonicalFormVectors) {
  // The expected text is exact, since one differing byte breaks a signature. Only the top-level
  // signature fields are dropped. Control characters stay escaped, but U+007F is written raw and
  // "\/" becomes "/". Code point order puts U+FFFF before the emoji U+1F600; comparing UTF-16
  // units would reverse them, because the emoji starts with the surrogate D83D. The number
  // 18446744073709551615 is 2^64 - 1 and must not pass through a double, which would round it.
  const struct {
    const char* name;
    const char* manifest;
    const char* canonical;
  } cases[] = {
      {"keys sorted, blanks dropped", R"({ "b" : 1, "a" : [ 2 , 3 ] })", R"({"a":[2,3],"b":1})"},
      {"signature fields left out", R"({"signature":"x","size":5,"signature_algorithm":"ed25519"})", R"({"size":5})"},
      {"nested signature kept", R"({"x":{"signature":"keep"}})", R"({"x":{"signature":"keep"}})"},
      {"escapes", R"({"s":"q\"b\\n\nr\rt\tb\bf\f\u0001\u001f\u007f\/"})",
       "{\"s\":\"q\\\"b\\\\n\\nr\\rt\\tb\\bf\\f\\u0001\\u001f\x7f/\"}"},
      {"non-ASCII as is, sorted by code point", R"({"😀":1,"\uffff":2,"имя":"Вёлкано","é":"€","Z":0})",
       "{\"Z\":0,\"é\":\"€\",\"имя\":\"Вёлкано\",\"\xEF\xBF\xBF\":2,\"😀\":1}"},
      {"nested objects and scalars",
       R"({"z":{"b":[3,{"d":null,"c":true}],"a":false},"n":-5,"big":18446744073709551615})",
       R"({"big":18446744073709551615,"n":-5,"z":{"a":false,"b":[3,{"c":true,"d":null}]}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(canonical_manifest_bytes(Manifest::parse(c.manifest)), std::string(c.canonical));
  }
}

// ---- Signature ----------------------------------------------------------------------------------

TEST(UpdateManifest, SignatureChecks) {
  const TestSigningKey key;
  // Its public half is well formed but does not belong to the signature, so that row fails on the
  // cryptographic check alone.
  const TestSigningKey other;
  const Manifest good = signed_manifest(offer_fields(), key);
  const QString k = key.public_key_b64url();

  // Edits a copy after signing, so the signature is still that of the unedited fields. Any field
  // in the canonical form, even an unknown one such as "note", therefore invalidates it when
  // changed or added.
  auto changed = [&](const std::function<void(Manifest&)>& change) {
    Manifest m = good;
    change(m);
    return m;
  };
  // The two signature fields are outside the signed bytes, so their rows test how they are parsed:
  // letter case and "==" padding are tolerated, a missing or different algorithm is not. "AAAA" is
  // valid base64 but decodes to 3 bytes, where an Ed25519 signature has 64.
  const struct {
    const char* name;
    Manifest manifest;
    QString public_key;
    bool valid;
  } cases[] = {
      {"as signed", good, k, true},
      {"algorithm in other letter case", changed([](Manifest& m) { m["signature_algorithm"] = "Ed25519"; }), k, true},
      {"padded signature", changed([](Manifest& m) { m["signature"] = m["signature"].get<std::string>() + "=="; }), k,
       true},
      {"another algorithm", changed([](Manifest& m) { m["signature_algorithm"] = "rsa-sha256"; }), k, false},
      {"no algorithm", changed([](Manifest& m) { m.erase("signature_algorithm"); }), k, false},
      {"no signature", changed([](Manifest& m) { m.erase("signature"); }), k, false},
      {"signature not base64", changed([](Manifest& m) { m["signature"] = "***"; }), k, false},
      {"signature too short", changed([](Manifest& m) { m["signature"] = "AAAA"; }), k, false},
      {"field changed", changed([](Manifest& m) { m["size"] = 2000001; }), k, false},
      {"field added", changed([](Manifest& m) { m["note"] = "x"; }), k, false},
      {"another key", good, other.public_key_b64url(), false},
      {"no key in the build", good, QString(), false},
      {"not an object", Manifest::array({good}), k, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(verify_update_metadata(c.manifest, c.public_key), c.valid);
  }
}

// Verification must sort the keys itself and not rely on the order in which they arrived.
TEST(UpdateManifest, ReorderedKeysVerify) {
  const TestSigningKey key;
  const Manifest signed_one = signed_manifest(offer_fields(), key);
  // The same fields written in reverse order, as another server might send them.
  std::string reversed = "{";
  for (auto it = signed_one.items().begin(); it != signed_one.items().end(); ++it) {
    // Dumping the key as a JSON value supplies its quotes and escapes.
    const std::string member = Manifest(it.key()).dump() + ":" + it.value().dump();
    // Puts the new member in front: "{" becomes "{a", then "{b,a". substr(1) drops the old opening
    // brace, and the size test avoids a comma after the first member. The closing brace has to
    // wait until the loop ends.
    reversed = "{" + member + (reversed.size() > 1 ? "," + reversed.substr(1) : "");
  }
  reversed += "}";
  const Manifest parsed = Manifest::parse(reversed);
  // Guards the test itself: if parsing sorted the keys, both manifests would be in the same order
  // and the check below would prove nothing.
  ASSERT_NE(parsed.begin().key(), signed_one.begin().key());
  EXPECT_TRUE(verify_update_metadata(parsed, key.public_key_b64url()));
}

// ---- Offer --------------------------------------------------------------------------------------

TEST(UpdateManifest, OfferRules) {
  const TestSigningKey key;
  // Sets the field before signing, so the signature is valid and a refusal can only come from the
  // rule for that field.
  auto with = [&](const char* field, Manifest value) {
    Manifest fields = offer_fields();
    fields[field] = std::move(value);
    return signed_manifest(fields, key);
  };
  const std::string digest63 = std::string(kDigest).substr(1);
  // The offers are measured against the running version, 0.0.13. Both size bounds are inclusive,
  // and a size given as decimal text is accepted. The last row skips signing and fails for that
  // reason alone.
  const struct {
    const char* name;
    Manifest manifest;
    bool offered;
  } cases[] = {
      {"newer release", signed_manifest(offer_fields(), key), true},
      {"version trimmed", with("current_version", " 0.0.14 "), true},
      {"same version", with("current_version", "0.0.13"), false},
      {"same version with a zero", with("current_version", "0.0.13.0"), false},
      {"two numbers", with("current_version", "0.1"), false},
      {"http address", with("download_url", "http://updates.example.org/setup.exe"), false},
      {"no host", with("download_url", "https:///setup.exe"), false},
      {"digest of 63 characters", with("sha256", digest63), false},
      {"digest in upper case", with("sha256", QString::fromLatin1(kDigest).toUpper().toStdString()), true},
      {"size below the bounds", with("size", MIN_UPDATE_SIZE - 1), false},
      {"size at the lower bound", with("size", MIN_UPDATE_SIZE), true},
      {"size at the upper bound", with("size", MAX_UPDATE_SIZE), true},
      {"size above the bounds", with("size", MAX_UPDATE_SIZE + 1), false},
      {"size as text", with("size", "2000000"), true},
      {"size not a number", with("size", "big"), false},
      {"unsigned", offer_fields(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<UpdateInfo> offer = update_offer(c.manifest, key.public_key_b64url());
    // Fatal on a mismatch, because the lines below dereference the offer.
    ASSERT_EQ(offer.has_value(), c.offered);
    if (!offer) continue;
    EXPECT_EQ(offer->current_version, "0.0.13");
    // The offer holds cleaned values: " 0.0.14 " comes out trimmed, and the upper-case digest
    // comes out in lower case.
    EXPECT_EQ(offer->available_version, "0.0.14");
    EXPECT_EQ(offer->sha256, QString::fromLatin1(kDigest));
  }
}

// ---- Check against the server -------------------------------------------------------------------

class UpdateFetch : public ::testing::Test {
 protected:
  // The variable belongs to the process, not to the fixture, so it is set again before each test;
  // the last test here overwrites it.
  void SetUp() override { test_support::set_env("VLK_SERVER_URL", server.base_url()); }
  std::optional<UpdateInfo> fetch() {
    return fetch_available_update(5, UpdateAccess{server.trusted(), key.public_key_b64url()});
  }

  // GoogleTest builds a new fixture object for each test, so scripted answers, recorded requests
  // and the key do not carry over.
  HttpsTestServer server;
  TestSigningKey key;
};

TEST_F(UpdateFetch, SignedNewerReleaseIsOffered) {
  server.answer("/v1/client/update",
                ScriptedAnswer::json(200, QByteArray::fromStdString(signed_manifest(offer_fields(), key).dump())));
  const std::optional<UpdateInfo> offer = fetch();
  ASSERT_TRUE(offer);
  EXPECT_EQ(*offer, (UpdateInfo{"0.0.13", "0.0.14", "https://updates.example.org/Velkano_Setup.exe",
                                QString::fromLatin1(kDigest), 2000000}));

  const auto requests = server.requests_to("/v1/client/update");
  // Stops the test before requests[0] is read from an empty list, and shows that one check sends
  // one request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_EQ(requests[0].header("User-Agent"), "Velkano/0.0.13");
  // The request must not carry the pickpoint id or the protocol header, and a GET without a body
  // has no content type.
  for (const char* header : {"X-VLK-Protocol", "X-VLK-Pickpoint-ID", "Content-Type"}) {
    EXPECT_FALSE(requests[0].has_header(header)) << header;
  }
}

// A readable manifest without a signature is a quiet "no offer", not an error.
TEST_F(UpdateFetch, UnsignedManifestIsNoOffer) {
  server.answer("/v1/client/update", ScriptedAnswer::json(200, QByteArray::fromStdString(offer_fields().dump())));
  EXPECT_FALSE(fetch());
}

// A manifest nested far too deep, or longer than the bound, is a broken answer, with or without a
// release key: nothing copies or writes it before the signature could be checked.
TEST_F(UpdateFetch, TooDeepOrTooLongManifestIsABrokenAnswer) {
  // An unpadded base64url signature of 64 bytes has 86 characters, so this one has the right
  // length and cannot be turned away for its shape.
  const std::string signature = "\"signature\": \"" + std::string(86, 'A') + "\"";
  const std::string fields = R"({"signature_algorithm": "ed25519", )" + signature + ", ";
  const std::string deep_notes =
      fields + R"("notes": )" + test_support::deep_array() + R"(, "current_version": "0.0.14"})";
  // Here the deep array is the last member; in the manifest above another field follows it.
  const std::string deep_last = fields + R"("notes": )" + test_support::deep_array() + "}";
  const QByteArray long_manifest = test_support::padded_json(data::MAX_JSON_ANSWER_BYTES + 1);
  const QString broken = QString::fromUtf8(backend::BROKEN_ANSWER_MESSAGE);
  // With no key nothing could be offered anyway, yet the error must still be raised: the depth and
  // length bounds apply before the key matters.
  for (const QString& release_key : {key.public_key_b64url(), QString()}) {
    for (const QByteArray& body :
         {QByteArray::fromStdString(deep_notes), QByteArray::fromStdString(deep_last), long_manifest}) {
      SCOPED_TRACE(release_key.isEmpty() ? "without a key" : "with a key");
      server.answer("/v1/client/update", ScriptedAnswer::json(200, body));
      // Caught by hand, since the message is compared as well as the type. ADD_FAILURE is not
      // fatal, so the remaining bodies still run.
      try {
        fetch_available_update(5, UpdateAccess{server.trusted(), release_key});
        ADD_FAILURE() << "a broken manifest was taken";
      } catch (const UpdateError& error) {
        EXPECT_EQ(error.message(), broken);
      }
    }
  }
}

TEST_F(UpdateFetch, EndlessManifestStopsBeingReadAtTheBound) {
  std::atomic<qint64> furthest{0};
  // Offers 1 GiB, and the counter reports how far the sending got.
  server.answer("/v1/client/update", test_support::streamed_json(200, 1LL << 30, &furthest));
  try {
    fetch();
    ADD_FAILURE() << "an endless manifest was taken";
  } catch (const UpdateError& error) {
    EXPECT_EQ(error.message(), QString::fromUtf8(backend::BROKEN_ANSWER_MESSAGE));
  }
  // 64 MiB is a sixteenth of what is on offer, so reading the body to its end before refusing it
  // would fail here.
  EXPECT_LT(furthest.load(), 64LL * 1024 * 1024) << "the check read on long after the bound";
}

TEST_F(UpdateFetch, UnreadableAnswersRaise) {
  // An error status, a body that is not JSON, and JSON text holding the byte 0xFF, which never
  // occurs in UTF-8.
  const ScriptedAnswer answers[] = {
      ScriptedAnswer::json(500, R"({"detail":"down"})"),
      ScriptedAnswer::with_body(200, "text/html", "<html>"),
      ScriptedAnswer::json(200, "{\"current_version\":\"\xff\"}"),
  };
  for (const ScriptedAnswer& answer : answers) {
    server.answer("/v1/client/update", answer);
    EXPECT_THROW(fetch(), UpdateError);
  }
  // Must come after the loop, because from here on the client no longer talks to the fixture's
  // server. Nothing listens on this port, so the connection itself fails.
  test_support::set_env("VLK_SERVER_URL",
                        QStringLiteral("https://127.0.0.1:%1").arg(test_support::unused_loopback_port()));
  EXPECT_THROW(fetch(), UpdateError);
}

}  // namespace
}  // namespace velkano::update_check
