// JSON from RU Zadar nested deeper than the program takes counts as broken JSON before anything
// of it is built, so no copy or write of a parsed value can exhaust the stack.
#include "app/data/decoding.h"
#include "app/data/json_limits.h"
#include "app/data/json_members.h"
#include "tests/support/deep_json.h"

#include <gtest/gtest.h>

using namespace velkano;
using namespace velkano::data;
using namespace velkano::test_support;

namespace {

// An object whose member "a" holds arrays nested so that the text's depth is `depth`, then a
// further member (whose arrival makes the order-keeping object grow and move "a").
std::string object_of_depth(int depth, const std::string& after = R"(,"name":"x")") {
  return "{\"a\":" + deep_array(depth - 1) + after + "}";
}

}  // namespace

TEST(JsonDepth, CountsBracketsOutsideStrings) {
  const struct {
    const char* name;
    std::string text;
    int max_depth;
    bool within;
  } cases[] = {
      {"flat", R"({"a":1})", 1, true},
      {"exactly the limit", object_of_depth(MAX_JSON_DEPTH), MAX_JSON_DEPTH, true},
      {"one level over", object_of_depth(MAX_JSON_DEPTH + 1), MAX_JSON_DEPTH, false},
      {"siblings do not add up", "[" + deep_array(3) + "," + deep_array(3) + "]", 4, true},
      {"brackets in a string", R"({"a":"[[[[[[{{{{"})", 1, true},
      {"an escaped quote keeps the string open", R"({"a":"\"[[[["})", 1, true},
      {"an escaped backslash ends before the quote", R"({"a":"\\",  "b":[[1]]})", 2, false},
      {"stray closers do not lower the count", "]]]]" + deep_array(3), 2, false},
      {"a hundred thousand levels", deep_array(), MAX_JSON_DEPTH, false},
      {"not JSON at all", "pvz-5", 1, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_depth_within(c.text, c.max_depth), c.within) << c.name;
  }
}

TEST(JsonDepth, TooDeepTextsAreBrokenJsonForTheDecoders) {
  const QString deep_then_key = with_deep_array(R"({"id": {"name": )", R"(}, "name": "x"})");
  const QString deep_name = with_deep_array(R"({"name": )", R"(, "brand": "Bosch"})");
  const QString deep_unnamed = with_deep_array(R"({"zeta": )", R"(, "title": "Шапка"})");

  // Parsing refuses them (no object), so nothing can copy or write their trees.
  for (const QString& text : {deep_then_key, deep_name, deep_unnamed}) {
    EXPECT_FALSE(parse_json_object(text).has_value());
  }
  // The decoders take their road for broken JSON: the value itself.
  EXPECT_EQ(clean_json_data(deep_then_key), deep_then_key);
  EXPECT_EQ(clean_json_data(deep_name), deep_name);
  EXPECT_EQ(extract_product_name(SqlValue(deep_unnamed)), deep_unnamed);
  const QByteArray utf8 = deep_name.toUtf8();
  EXPECT_EQ(extract_product_name_utf8(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))),
            deep_name);

  // Up to the limit the text is an object as before.
  const std::string edge = object_of_depth(MAX_JSON_DEPTH);
  const auto object = parse_json_object(QString::fromStdString(edge));
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(object->at("name"), "x");
  EXPECT_EQ(clean_json_data(QString::fromStdString(edge)), "x");
}

TEST(JsonDepth, TheMemberReaderStopsWhereTheFullParserStops) {
  constexpr std::string_view keys[] = {"name"};
  for (const int depth : {MAX_JSON_DEPTH - 1, MAX_JSON_DEPTH, MAX_JSON_DEPTH + 1}) {
    SCOPED_TRACE(depth);
    const std::string text = object_of_depth(depth);
    JsonMember members[1];
    const bool read = read_json_members(text, keys, members);
    EXPECT_EQ(read, parse_json_object(QString::fromStdString(text)).has_value());
    EXPECT_EQ(read, depth <= MAX_JSON_DEPTH);
  }
}
