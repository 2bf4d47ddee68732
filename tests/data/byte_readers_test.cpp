// The loader reads product JSON and stored codes from SQLite's bytes with readers of its own;
// these tests hold them to the full parser (nlohmann, in the object's own order) and to the
// decoders on QString, which define the results.
#include "app/data/decoding.h"
#include "app/data/json_members.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace velkano;
using namespace velkano::data;

namespace {

// The order is the priority: the first key that holds a non-blank string gives the name, wherever
// it stands in the text.
constexpr std::string_view kNameKeys[] = {"name", "product_name", "title", "subject_name", "название"};

// extract_product_name as the rule states it: the value as text, parsed in full.
QString reference_product_name(const std::string& stored) {
  // fromUtf8 replaces malformed bytes with U+FFFD instead of failing, so the reference works on
  // repaired text. The byte reader has to come to the same result for broken input.
  const QString value = QString::fromUtf8(stored.data(), static_cast<qsizetype>(stored.size()));
  // Only a text with no characters ends here. One made of spaces goes on, is trimmed to nothing,
  // fails as an object and reaches smart_decode.
  if (value.isEmpty()) return {};
  const QString text = value.trimmed();
  const auto object = parse_json_object(text);
  // A text that is no JSON object may still be a plain or encoded name, so the whole trimmed text
  // goes to the decoder.
  if (!object) return smart_decode(text);
  for (const std::string_view key : kNameKeys) {
    const auto it = object->find(std::string(key));
    // A number, null, list or object under a key does not end the search: {"name":5,"title":"T"}
    // gives "T".
    if (it == object->end() || !it->is_string()) continue;
    const QString name = QString::fromStdString(it->get<std::string>()).trimmed();
    // A blank string is passed over as well: with a name of spaces and product_name " Носки ", the
    // result is "Носки".
    if (!name.isEmpty()) return name;
  }
  // A valid object without a usable name gives an empty name, not its own JSON text.
  return {};
}

// Texts the reader meets in RU Zadar's data, and the corners of JSON, UTF-8 and trimming where a
// reader of its own could part from the full parser.
const std::vector<std::string> kTexts = {
    R"({"name":"Футболка хлопковая","brand":"ТВОЁ","color":"чёрный","nm_id":"123"})",
    "  {\"name\" : \" Кружка \" , \"brand\":\"Bosch\"}  ",
    R"({"n\u0061me":"\u0424\u0443\u0442\u0431\u043e\u043b\u043a\u0430"})",
    R"({"\u043d\u0430\u0437\u0432\u0430\u043d\u0438\u0435":"Ёлка"})",
    R"({"название":"Ёлка"})",
    R"({"name":"\ud83d\ude00 улыбка"})",
    R"({"name":"\ud83d"})",
    R"({"name":"\ude00"})",
    R"({"name":"\ud83dx"})",
    R"({"name":"a","name":"b"})",
    R"({"name":"b","title":"t","name":""})",
    R"({"name":"","title":"Шапка"})",
    R"({"name":"   ","product_name":" Носки "})",
    R"({"name":5,"title":"T"})",
    R"({"name":null,"subject_name":"S"})",
    R"({"name":["x"],"title":"t"})",
    R"({"name":{"a":"b"},"title":"t"})",
    R"({"x":{"name":"inner"},"title":"outer"})",
    R"({"NAME":"upper"})",
    R"({"subject_name":"  "})",
    R"({"name":"x",})",
    R"({"name":"x"} trailing)",
    "{\"name\":\"x\"}\xC2\xA0",
    "\xC2\xA0{\"name\":\"x\"}",
    "\x0B{\"name\":\"x\"}\x0C",
    "{\"name\":\x0B\"x\"}",
    "{\"name\":\"x\"}\r\n",
    R"({"name":"x","n":01})",
    R"({"name":"x","n":1.})",
    R"({"name":"x","n":-})",
    R"({"name":"x","n":.5})",
    R"({"name":"x","n":1e400})",
    R"({"name":"x","n":-1e400})",
    R"({"name":"x","n":1e-400})",
    R"({"name":"x","n":-0.0e+5,"m":12345678901234567890123})",
    R"({"n":true,"m":false,"o":null,"p":[1,2.5,"s",{"q":[]}],"name":"ok"})",
    R"({"n":tru,"name":"ok"})",
    "{\"name\":\"tab\there\"}",
    R"({"name":"a\/b\\c\"d\b\f\n\r\t"})",
    R"({"name":"\u0000x"})",
    R"({"name":"\x"})",
    R"({"name":"\u12G4"})",
    "{\"name\":\"\xC3\x28\"}",
    "{\"name\":\"\xED\xA0\x80\"}",
    "{\"name\":\"\xF4\x90\x80\x80\"}",
    "{\"name\":\"\xC0\xAF\"}",
    "{\"name\":\"\xE2\x82\"}",
    "{\"name\":\"\xEF\xBF\xBE\xF0\x9F\x98\x80\"}",
    "\xEF\xBB\xBF{\"name\":\"bom\"}",
    "{\"name\":\"x\xEF\xBB\xBFy\"}",
    "{}",
    " { } ",
    R"([{"name":"x"}])",
    R"({"name":"x")",
    R"({"name" "x"})",
    R"({/*c*/"name":"x"})",
    R"({"name":"x"}{"name":"y"})",
    std::string(100, '[').insert(0, "{\"a\":") + std::string(100, ']') + ",\"name\":\"deep\"}",
    std::string(63, '[').insert(0, "{\"a\":") + std::string(63, ']') + ",\"name\":\"at the depth limit\"}",
    std::string(64, '[').insert(0, "{\"a\":") + std::string(64, ']') + ",\"name\":\"past the depth limit\"}",
    "%D0%A7%D0%B0%D0%B9",
    "0J/RgNC40LLQtdGCINC80LjRgA==",
    "",
    "   ",
    "None",
    "{bad",
};

TEST(JsonMembers, ProductNamesAreTheFullParsersOnes) {
  // The names are compared for all texts, including those that the byte reader cannot handle
  // alone, so the whole path with its fallback is covered.
  for (const std::string& text : kTexts) {
    EXPECT_EQ(extract_product_name_utf8(text), reference_product_name(text)) << text;
  }
}

TEST(JsonMembers, AcceptedTextsReportWhatTheFullParserHolds) {
  int accepted = 0;
  for (const std::string& text : kTexts) {
    // Declared inside the loop so that each text starts with fresh members and nothing found in
    // the previous one can remain.
    JsonMember members[std::size(kNameKeys)];
    // Declining a text is allowed, since it can still go to the full parser. What counts here is
    // that an accepted text is read correctly.
    if (!read_json_members(text, kNameKeys, members)) continue;
    ++accepted;
    const auto object =
        parse_json_object(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed());
    // An ASSERT, because the object is dereferenced right below.
    ASSERT_TRUE(object.has_value()) << "accepted what the full parser refuses: " << text;
    // All keys are compared, not only the one that would win, so a wrong kind cannot hide behind a
    // key of higher priority.
    for (std::size_t i = 0; i < std::size(kNameKeys); ++i) {
      const auto it = object->find(std::string(kNameKeys[i]));
      if (it == object->end()) {
        // Absent must be told apart from Null: {"name":null} holds the key, {} does not.
        EXPECT_EQ(members[i].kind, JsonMember::Kind::Absent) << text;
      } else if (it->is_string()) {
        ASSERT_EQ(members[i].kind, JsonMember::Kind::String) << text;
        // Compares the decoded text, with escapes resolved. When a key occurs twice, as in
        // {"name":"a","name":"b"}, the reader must pick the same value as the parser.
        EXPECT_EQ(members[i].text(), QString::fromStdString(it->get<std::string>())) << text;
      } else {
        // Numbers, booleans, lists and objects all share the kind Other; only null has a kind of
        // its own.
        EXPECT_EQ(members[i].kind, it->is_null() ? JsonMember::Kind::Null : JsonMember::Kind::Other) << text;
      }
    }
  }
  // Without a lower bound, a reader that declines every text would pass the loop above without a
  // single comparison.
  EXPECT_GE(accepted, 20) << "the reader takes the common shapes itself";
}

// Random edits of real-looking texts: wherever the reader's answer stands, it is the parser's.
TEST(JsonMembers, EditedTextsAgreeWithTheFullParser) {
  // The seeds bring in plain Cyrillic, escaped keys with a surrogate pair, nested values of
  // several types, and escaped slashes and quotes, so that small edits land in different parts of
  // the reader.
  const std::vector<std::string> seeds = {
      R"({"name":"Футболка хлопковая","brand":"ТВОЁ","color":"чёрный","nm_id":"123"})",
      R"({"n\u0061me":"\u0424\u0443","title":"\ud83d\ude00"})",
      R"({"n":true,"m":false,"o":null,"p":[1,2.5e3,"s",{"q":[]}],"title":"ok","name":" "})",
      " {\"product_name\" : \"a\\/b\\\"c\" , \"brand\":\"Bosch\"} "};
  const std::string alphabet = "{}[]\":,\\ u0123456789abcdefABCDEF.eE+-ntrfl\x01\x7F\xC2\xA0\xD0\x9F\xED\xA0";
  // The fixed seed gives the same texts in each run, so a failure can be repeated.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[rng() % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 3);
    // One to three edits. The check for an empty text also protects the remainder by text.size()
    // below from a division by zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      // This is a byte position, not a character, so an edit may fall inside a Cyrillic letter and
      // leave malformed UTF-8.
      const std::size_t at = rng() % text.size();
      const char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0:
          text[at] = c;
          break;
        case 1:
          // Inserts in front of the chosen byte, so nothing is ever added after the last one.
          text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
          break;
        default:
          text.erase(at, 1);
          break;
      }
    }
    // ASSERT ends the test at the first difference, and the printed text is the edited input that
    // caused it.
    ASSERT_EQ(extract_product_name_utf8(text), reference_product_name(text)) << text;
  }
}

TEST(SmartDecodeBytes, DecodesAsOnText) {
  // Covers plain numbers, surrounding spaces, percent and Base64 forms, codes with a prefix, near
  // misses of these, and malformed bytes. Some literals are split after a hex escape because the
  // digits 12 would otherwise be read as part of that escape.
  const std::vector<std::string> texts = {"20000123456",
                                          "  20000123456 ",
                                          "None",
                                          " None ",
                                          "",
                                          "   ",
                                          "0",
                                          "a%20b",
                                          "%D0%9A%D0%91%D0%A2-5",
                                          "0J/RgNC40LLQtdGCINC80LjRgA==",
                                          "QUJDREVGR0hJSktMTU5PUFFSU1RVVg",
                                          "YWJjZGVmZ2hpamtsbW5v",
                                          "QUJDREVGR0hJSktMTU5PUFFSU1RVVldY",
                                          "eBY.i3fa9.12.7",
                                          "код eBY.iABC0 и eBY.iFF",
                                          "eBY.ix eBY.i12",
                                          "\xC2\xA0"
                                          "12\xC2\xA0",
                                          "\xEF\xBB\xBF"
                                          "12",
                                          "\xEF\xBB\xBF",
                                          "Стеллаж А-7",
                                          "\xC3\x28",
                                          "\t12\n",
                                          "КБТ-3",
                                          "++++////++++////++++////",
                                          "===="};
  for (const std::string& text : texts) {
    // The expected value is computed by the decoder on QString, so this test checks that the two
    // agree and not what a given code decodes to. A change to the rules has to be made in both.
    EXPECT_EQ(smart_decode_utf8(text),
              smart_decode(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))))
        << text;
  }
}

}  // namespace
