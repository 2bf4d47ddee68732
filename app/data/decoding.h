#pragma once

#include "app/data/db/sql_value.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <functional>
#include <optional>
#include <string_view>

// Decoders that turn a raw RU Zadar value into display text. None of them throws on bad input:
// undecodable JSON, base64 or times fall back to the value unchanged, its percent-decoded text or
// the empty text.
namespace velkano::data {

class LocalMinuteTexts;
using db::SqlValue;

// The Russian label of a table or column name (lower-cased and trimmed for the lookup); any
// other text with "_" turned into blanks and only its first letter in upper case. A value that is
// not text gives its text form (NULL: the empty text).
QString advanced_translator(const SqlValue& value);

// A short readable text for a value that holds a JSON object: its name (or title, ...), then
// "Бренд: ..." and "Цвет: ...", joined by " | "; else the first other non-blank text field in the
// object's own order; else the empty text. A text that is no JSON object is returned unchanged.
QString clean_json_data(const QString& value);

// The display text of a stored code or name: percent-decoded, base64 decoded when the whole text
// is base64 of more than 20 characters whose decoding is printable text of more than 5
// characters, reduced to the hexadecimal part of an "eBY.i<hex>" code, else the decoded text
// trimmed. NULL, 0, false, blank and "None" give the empty text.
QString smart_decode(const SqlValue& value);

// The product name of an info value: the first non-blank text under "name", "product_name",
// "title", "subject_name" or "название" of a JSON object (empty when none), or smart_decode of a
// text that is no JSON object.
QString extract_product_name(const SqlValue& value);
// extract_product_name of a stored text, given as its UTF-8 bytes. A name read from JSON is made
// by `text_of` from its UTF-8 bytes when given (a load shares equal names that way); it must
// give QString::fromUtf8 of them.
using TextOfUtf8 = std::function<QString(std::string_view)>;
QString extract_product_name_utf8(std::string_view utf8, const TextOfUtf8& text_of = {});
// smart_decode of a stored text, given as its UTF-8 bytes.
QString smart_decode_utf8(std::string_view utf8);

// A Unix time in seconds, or in milliseconds when its magnitude is above 10^10, as local
// "DD.MM.YYYY HH:MM"; empty for a value that is no whole number or lies outside the years
// 1 to 9999. The text is the same on every platform for the same instant and time zone.
QString format_delivery_timestamp(const SqlValue& value);
// The same, with the local offsets of `texts` (one per load).
QString format_delivery_timestamp(const SqlValue& value, LocalMinuteTexts& texts);

// A phone for display: fewer than 8 digits are shown unchanged; otherwise the first 3 digits,
// one "*" per digit beyond the seventh and the last 4 digits, with a leading "+" kept.
QString mask_phone_number(const SqlValue& value);

// ---- Shared pieces of the decoders --------------------------------------------------------------

// A whole number from an integer, a real (fraction cut off) or the text of a whole number with
// optional surrounding blanks; no value otherwise.
std::optional<std::int64_t> whole_number(const SqlValue& value);

// `utf8` without the ASCII blanks (those QString::trimmed() removes) at its ends. `ascii_ends`
// tells whether what is left is empty or begins and ends with ASCII, so that trimming the
// decoded text would give exactly its decoded text.
std::string_view trim_ascii(std::string_view utf8, bool* ascii_ends);

// Percent-decodes UTF-8 (%XX sequences; anything else kept; invalid UTF-8 replaced).
QString percent_decode(const QString& text);

// A JSON object parsed in its own key order; no value when `text` is no JSON object or is nested
// deeper than MAX_JSON_DEPTH (app/data/json_limits.h), which counts as broken JSON.
std::optional<nlohmann::ordered_json> parse_json_object(const QString& text);

// The text of a JSON value as the program shows it: a string as it is, a real in its shortest
// form, anything else as compact JSON; null gives the empty text.
template <typename Json>
QString json_text(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return QString::fromStdString(value.template get<std::string>());
  if (value.is_number_float()) return db::real_text(value.template get<double>());
  return QString::fromStdString(value.dump());
}

// True for a JSON value that counts as given: a non-empty string, array or object, a non-zero
// number, true.
template <typename Json>
bool json_truthy(const Json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.template get<bool>();
  if (value.is_number_float()) return value.template get<double>() != 0.0;
  if (value.is_number()) return value.template get<std::int64_t>() != 0;
  if (value.is_string()) return !value.template get_ref<const std::string&>().empty();
  return !value.empty();
}

}  // namespace velkano::data
