#pragma once

#include <cstddef>
#include <string_view>

// Bounds on JSON that comes from outside the program: RU Zadar's columns and records, the maker's
// server's answers and the update manifest. A text that passes them can be parsed, copied and
// written without risk: nlohmann's parser is iterative, but copying a value and writing it
// recurse once per level, so an unbounded depth would exhaust the stack.
namespace velkano::data {

// The most containers (arrays and objects) open at one point of a text, the outermost counted.
inline constexpr int MAX_JSON_DEPTH = 64;

// The most bytes of one JSON answer of the maker's server (and of the update manifest) that the
// program reads; a longer answer counts as broken. Real answers are a few kilobytes.
inline constexpr std::size_t MAX_JSON_ANSWER_BYTES = 4u * 1024u * 1024u;

// False when an array or object in `text` lies deeper than `max_depth` (brackets inside strings
// do not count). Says nothing about whether the text is valid JSON otherwise.
bool json_depth_within(std::string_view text, int max_depth = MAX_JSON_DEPTH);

// `Json::parse` of `text` without exceptions, but refusing (a discarded value) a text nested
// deeper than MAX_JSON_DEPTH before anything of it is built.
template <typename Json>
Json parse_bounded_json(std::string_view text) {
  if (!json_depth_within(text)) return Json(Json::value_t::discarded);
  return Json::parse(text.begin(), text.end(), nullptr, false);
}

}  // namespace velkano::data
