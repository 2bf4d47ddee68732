#pragma once

#include <QString>

#include <span>
#include <string_view>

// A reader for the few top-level members the loader takes from RU Zadar's product JSON, without
// building the object. It accepts a text only when the full parser (nlohmann, strict) would take
// it as one JSON object after QString::trimmed(), and only when every member it reports can be
// reported exactly; anything else is refused, and the caller then parses the text in full. So
// for every text it accepts, its answer is the full parser's.
namespace velkano::data {

struct JsonMember {
  enum class Kind {
    Absent,  // the object has no member of this name
    String,
    Null,
    Other,  // a number, true, false, an array or an object
  };
  Kind kind = Kind::Absent;
  // Of a string: its UTF-8 bytes between the quotes, escapes not yet resolved (a view into the
  // text given to read_json_members).
  std::string_view raw;
  bool escaped = false;

  // The string's text with its escapes resolved.
  QString text() const;
};

// Reads `utf8` as one JSON object with nothing around it but the ASCII blanks QString::trimmed()
// removes, and fills `out[i]` with the member named `keys[i]` (of several members of one name,
// the last, as the full parser keeps it). False when the text is refused: no object, invalid
// JSON or UTF-8, a leading or trailing character outside ASCII, a number whose value might not
// be finite, or nesting deeper than MAX_JSON_DEPTH.
bool read_json_members(std::string_view utf8, std::span<const std::string_view> keys, std::span<JsonMember> out);

}  // namespace velkano::data
