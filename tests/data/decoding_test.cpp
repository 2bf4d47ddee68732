/*
 * Runs the text decoders over tables of raw database values and the exact text each must give,
 * then reads the pickup point's record back from SQLite files. The vocabulary and decoding tests
 * call the functions directly and need no database. The pickpoint test writes a fixture file for
 * each row, lets it go and only then calls the reader on its path.
 */
#include "app/data/decoding.h"
#include "app/data/pickpoint.h"
#include "app/data/vocabulary.h"
#include "tests/support/deep_json.h"
#include "tests/support/fixture_db.h"
#include "tests/support/live_db.h"

#include <gtest/gtest.h>

using namespace velkano;
using namespace velkano::data;
using namespace velkano::test_support;

namespace {
// The literals are UTF-8, so fromUtf8 keeps the Cyrillic ones whole, and the result holds the text
// alternative of SqlValue.
SqlValue text(const char* s) { return QString::fromUtf8(s); }
}  // namespace

TEST(Vocabulary, HoldsRuZadarsSpellings) {
  // The sizes are pinned, so an entry added to or lost from a table fails here even when no lookup
  // below samples it.
  EXPECT_EQ(TRANSLATION_TABLE.size(), 70u);
  EXPECT_EQ(STATUS_TRANSLATIONS.size(), 22u);
  EXPECT_EQ(DELIVERED_STATUS_LABELS.size(), 4u);
  const std::vector<std::tuple<QString, QString>> translation = {
      {"buyers", "Покупатели"}, {"sticker_pool", "Пул стикеров"}, {"sticker pool", "Пул стикеров"},
      {"info", "Описание"},     {"track_id", "Трек номер"},       {"mobile", "Телефон"}};
  for (const auto& [key, label] : translation)
    EXPECT_EQ(vocabulary_label(TRANSLATION_TABLE, key), label) << key.toStdString();
  // Keys match letter for letter: "goods_recieved" is the key as the table spells it, and
  // correcting it here would look up another one.
  EXPECT_EQ(vocabulary_label(STATUS_TRANSLATIONS, "goods_recieved"), "Принят в ПВЗ");
  EXPECT_EQ(vocabulary_label(STATUS_TRANSLATIONS, "goods_return_after_received"), "Возврат после получения");
  EXPECT_EQ(vocabulary_label(DELIVERED_STATUS_LABELS, "goods_courier_received"), "Выдано курьером");
  EXPECT_EQ(vocabulary_label(TRANSLATION_TABLE, "Buyers"), std::nullopt) << "exact lookup";
}

TEST(Decoding, AdvancedTranslator) {
  // Text is trimmed and matched whatever its case, so "MOBILE" finds the label of "mobile". A key
  // without a label gets spaces for its underscores and a capital only at the start:
  // "some_NEW_col" gives "Some new col".
  const std::vector<std::pair<SqlValue, QString>> cases = {{text("  Goods_On_Way  "), "Товары в пути"},
                                                           {text("sticker pool"), "Пул стикеров"},
                                                           {std::int64_t{5}, "5"},
                                                           {text("payment_by_card"), "Payment by card"},
                                                           {text("MOBILE"), "Телефон"},
                                                           {text("some_NEW_col"), "Some new col"},
                                                           {text("статус_заказа"), "Статус заказа"},
                                                           {std::monostate{}, ""}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(advanced_translator(value), expected) << expected.toStdString();
}

TEST(Decoding, CleanJsonData) {
  // A blank "name" gives way to "title", and brand and colour follow with their labels. With none
  // of these, the first text member in written order is taken, so "zeta" wins over "alpha"; "id",
  // "sid", "status" and the number in "count" are passed over.
  const std::vector<std::pair<QString, QString>> cases = {
      {R"({"name": "  ", "title": "Кружка", "brand": "ТВОЁ", "color": "белый"})", "Кружка | Бренд: ТВОЁ | Цвет: белый"},
      {R"({"id": "7", "status": "x"})", ""},
      {R"({"id": "1", "zeta": "первое", "alpha": "второе"})", "первое"},
      {R"({"brand": "Bosch"})", "Бренд: Bosch"},
      {R"({"sid": "1", "count": 3, "note": " заметка "})", "заметка"},
      {"{not json", "{not json"},
      {"plain text", "plain text"},
      {"", ""},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(clean_json_data(value), expected) << value.toStdString();
}

TEST(Decoding, SmartDecode) {
  const QString base64_name = base64_text("Привет мир");
  const QString twenty = "YWJjZGVmZ2hpamtsbW5v";  // 20 characters: too short to decode
  // Twenty characters make five whole base64 groups, so it is the length that keeps this text
  // undecoded; a literal of another length would no longer test that limit.
  ASSERT_EQ(twenty.size(), 20);
  // Zero counts as empty, like null and the word None. Base64 whose decoded text has a line break
  // stays encoded, as does the unpadded text of 30 characters, not a multiple of four. An "eBY.i"
  // code gives the part up to the next dot or space, and the first code wins: "ABC0", not "FF".
  const std::vector<std::pair<SqlValue, QString>> cases = {
      {std::int64_t{0}, ""},
      {0.0, ""},
      {std::monostate{}, ""},
      {text(" None "), ""},
      {text("a%20b"), "a b"},
      {text("%D0%9A%D0%91%D0%A2-5"), "КБТ-5"},
      {base64_name, "Привет мир"},
      {twenty, twenty},
      {base64_text("строка\nвторая"), base64_text("строка\nвторая")},
      {text("QUJDREVGR0hJSktMTU5PUFFSU1RVVg"), "QUJDREVGR0hJSktMTU5PUFFSU1RVVg"},
      {text("eBY.i3fa9.12.7"), "3fa9"},
      {text("код eBY.iABC0 и eBY.iFF"), "ABC0"},
      {std::int64_t{20000019178}, "20000019178"},
      {text("  12  "), "12"},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(smart_decode(value), expected) << db::value_text(value).toStdString();
  }
}

TEST(Decoding, ExtractProductName) {
  // A brand alone gives no name here, whereas clean_json_data shows it. Text that is not JSON is
  // still percent-decoded.
  const std::vector<std::pair<SqlValue, QString>> cases = {
      {text(R"({"subject_name": "Носки"})"), "Носки"},
      {text(R"({"name": "  ", "title": " Шапка "})"), "Шапка"},
      {text(R"({"название": "Ёлка"})"), "Ёлка"},
      {text(R"({"brand": "Bosch"})"), ""},
      {text("%D0%A7%D0%B0%D0%B9"), "Чай"},
      {text("{bad"), "{bad"},
      {std::monostate{}, ""},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(extract_product_name(value), expected);
}

TEST(Decoding, FormatDeliveryTimestamp) {
  // The expected texts are local times: 1709740800 is 16:00 UTC, hence 19:00 in Moscow. Without
  // the pin they would follow the machine's own zone.
  pin_time_zone("Europe/Moscow");
  // 1709740800000 is above 10^10, so it is taken as milliseconds and gives the same minute as
  // 1709740800. A floating-point value may carry a fraction, but text may not: "1.5" gives
  // nothing.
  const std::vector<std::pair<SqlValue, QString>> cases = {
      {std::int64_t{1709740800}, "06.03.2024 19:00"},
      {std::int64_t{1709740800000}, "06.03.2024 19:00"},
      {text(" 1709740800 "), "06.03.2024 19:00"},
      {1709740800.9, "06.03.2024 19:00"},
      {std::int64_t{10000000000}, "20.11.2286 20:46"},  // 10^10 itself is seconds
      {std::int64_t{10000000001}, "26.04.1970 20:46"},  // above it: milliseconds
      {text("12ab"), ""},
      {text("1.5"), ""},
      {std::int64_t{400000000000000000}, ""},  // beyond year 9999
      {std::monostate{}, ""},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(format_delivery_timestamp(value), expected) << db::value_text(value).toStdString();
  }
}

TEST(Decoding, MaskPhoneNumber) {
  // The first three and last four digits stay, with one star for each digit between: 11 digits
  // leave 4 stars, 8 leave 1. Seven or fewer hide nothing, and such text is only trimmed.
  const std::vector<std::pair<SqlValue, QString>> cases = {
      {text("+7 (999) 123-45-67"), "+799****4567"}, {text("1234567"), "1234567"},  {text("12345678"), "123*5678"},
      {std::int64_t{79991234567}, "799****4567"},   {text("  +7 999 "), "+7 999"}, {std::monostate{}, ""},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(mask_phone_number(value), expected);
}

TEST(Pickpoint, ReadsTheRecordInItsStoredForms) {
  LiveDbFolder live;
  struct Case {
    const char* name;
    std::optional<QString> stored;  // no value: no entry
    bool wrapped;
    std::optional<QString> address;  // no value: no record
    // Compared as JSON, so the type counts too: the number 100234 and the string "77" must come
    // back as they were stored.
    nlohmann::json id;
  };
  // The name wins, then street and house, then a placeholder. An object with only an id is still a
  // record, while a list or plain text is none.
  const std::vector<Case> cases = {
      {"object", R"({"id": 100234, "external_id": "50123", "name": "Москва, Ленина 5"})", false, "Москва, Ленина 5",
       100234},
      {"object in a JSON string", R"({"id": "77", "street": "ул. Мира", "house": "3"})", true, "ул. Мира 3", "77"},
      {"street only", R"({"id": 1, "name": "", "street": " ул. Мира "})", false, "ул. Мира", 1},
      {"nothing to show", R"({"id": 5})", false, "Адрес неизвестен", 5},
      {"a list", "[1, 2]", false, std::nullopt, nullptr},
      {"not JSON", "pvz-5", false, std::nullopt, nullptr},
      {"empty", "", false, std::nullopt, nullptr},
      {"no entry", std::nullopt, false, std::nullopt, nullptr},
      // Nested far too deep: broken JSON, so no record (and no copy or write of the tree).
      {"a deep id", with_deep_array(R"({"id": )", R"(, "name": "ПВЗ"})"), false, std::nullopt, nullptr},
      {"a deep id in a JSON string", with_deep_array(R"({"id": )", "}"), true, std::nullopt, nullptr},
      {"a deep external id", with_deep_array(R"({"id": 1, "external_id": )", "}"), false, std::nullopt, nullptr},
      {"a deep name", with_deep_array(R"({"id": 1, "name": )", "}"), false, std::nullopt, nullptr},
      {"a deep street", with_deep_array(R"({"id": 1, "street": )", R"(, "house": "3"})"), false, std::nullopt, nullptr},
      {"a deep house", with_deep_array(R"({"id": 1, "street": "ул. Мира", "house": )", "}"), false, std::nullopt,
       nullptr},
  };
  for (const Case& c : cases) {
    {
      // The inner scope ends the fixture's life, and with it its hold on the file, before the
      // reader opens the same path.
      FixtureDb fixture(live.live_path());
      if (c.stored) fixture.set_pickpoint(*c.stored, c.wrapped);
    }
    const auto info = get_pickpoint_info(live.live_path());
    // Stops the test on a mismatch, so c.address is known to hold a value wherever it is
    // dereferenced below.
    ASSERT_EQ(info.has_value(), c.address.has_value()) << c.name;
    if (!info) continue;
    EXPECT_EQ(info->address, *c.address) << c.name;
    EXPECT_EQ(info->id, c.id) << c.name;
  }
  FixtureDb(live.live_path(), SchemaVariant::Sparse).close();  // no local_storage_table
  EXPECT_EQ(get_pickpoint_info(live.live_path()), std::nullopt);
  EXPECT_EQ(get_pickpoint_info(live.file("missing.sqlite")), std::nullopt);
}
