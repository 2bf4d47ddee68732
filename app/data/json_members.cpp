/*
 * Walks JSON text once, byte by byte, and checks its full grammar while noting where the wanted
 * top-level members lie. read_json_members clears the results and starts a Reader, whose object,
 * value and array methods call each other for nested containers. These methods share one cursor
 * that moves forward past accepted bytes, and a false result ends the whole walk. Strings are only
 * checked and recorded as views. Their escapes are resolved later by JsonMember::text, or at once
 * for a wanted-level key that contains some.
 */
#include "app/data/json_members.h"

#include "app/data/json_limits.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace velkano::data {

namespace {

// The depth of a container, the outermost object being 1; deeper texts are refused, as the full
// parser refuses them.
constexpr int kMaxDepth = MAX_JSON_DEPTH;
// An integer of more digits might overflow to an infinite double, which the full parser refuses.
constexpr std::ptrdiff_t kMaxIntegerDigits = 300;

// Bytes that stand for themselves inside a JSON string: printable ASCII but the quote and the
// backslash.
constexpr auto kPlainInString = [] {
  // Bytes from 0x80 up stay false, so string() sends them to its UTF-8 checks.
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

// The blanks of JSON between tokens.
bool json_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// The ASCII characters that QString::trimmed() removes.
bool trimmed_blank(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hexadecimal digits at `p` (at least four bytes before `end` are checked by the caller).
int hex4(const unsigned char* p) {
  // The result lies in 0 to 0xFFFF, so -1 cannot be mistaken for a code unit. For example, "0416"
  // gives 0x0416.
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    const int h = hex_value(p[i]);
    if (h < 0) return -1;
    value = value * 16 + h;
  }
  return value;
}

// Writes one code point in the shortest UTF-8 form. U+0416 takes the two-byte branch: 0xC0 | 0x10
// is 0xD0 and 0x80 | 0x16 is 0x96.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The UTF-8 of a string's content that read_json_members has already checked.
std::string unescape(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
  const auto* end = p + raw.size();
  while (p < end) {
    if (*p != '\\') {
      out += static_cast<char>(*p++);
      continue;
    }
    // Reading past the backslash needs no bounds check, because Reader::escape has already
    // accepted the complete sequence. Raw text that has not passed through Reader::string must not
    // come here.
    const unsigned char e = p[1];
    p += 2;
    switch (e) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        char32_t cp = static_cast<char32_t>(hex4(p));
        p += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          const auto low = static_cast<char32_t>(hex4(p + 2));
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          p += 6;
        }
        append_utf8(out, cp);
        break;
      }
      default:
        out += static_cast<char>(e);
        break;  // " \ /
    }
  }
  return out;
}

// A cursor over the bytes from p_ up to end_, which must outlive it and any views it hands out. A
// method that fails may leave the cursor in the middle of a token, so the walk cannot be resumed
// after a false result.
class Reader final {
 public:
  Reader(const unsigned char* begin, const unsigned char* end) : p_(begin), end_(end) {}

  const unsigned char* position() const { return p_; }
  void skip_trimmed_blanks() {
    while (p_ < end_ && trimmed_blank(*p_)) ++p_;
  }
  void skip_blanks() {
    while (p_ < end_ && json_blank(*p_)) ++p_;
  }
  bool take(unsigned char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  // A string starting at its opening quote.
  bool string(std::string_view* raw, bool* escaped) {
    if (!take('"')) return false;
    const unsigned char* start = p_;
    bool any_escape = false;
    while (p_ < end_) {
      const unsigned char c = *p_;
      // Tested first because it settles ordinary ASCII with one table lookup; the quote, the
      // backslash, control characters and non-ASCII bytes fall through to the branches below.
      if (kPlainInString[c]) {
        ++p_;
      } else if (c == '"') {
        *raw = std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p_ - start));
        *escaped = any_escape;
        ++p_;
        return true;
      } else if (c >= 0xC2 && c <= 0xDF && end_ - p_ > 1 && (p_[1] & 0xC0) == 0x80) {
        p_ += 2;  // two-byte sequences (Cyrillic) without the general check
      } else if (c == '\\') {
        any_escape = true;
        if (!escape()) return false;
      } else if (c < 0x20 || !utf8_sequence()) {
        return false;
      }
    }
    return false;
  }

  // Any value; `member`, when given, is told what it was.
  bool value(int depth, JsonMember* member) {
    if (p_ == end_) return false;
    const unsigned char c = *p_;
    JsonMember::Kind kind = JsonMember::Kind::Other;
    bool ok = false;
    if (c == '"') {
      std::string_view raw;
      bool escaped = false;
      ok = string(&raw, &escaped);
      if (ok && member) member->raw = raw, member->escaped = escaped;
      kind = JsonMember::Kind::String;
    } else if (c == '{') {
      // Empty key and result spans mean that nested members are checked but not reported. A
      // container may open at depth kMaxDepth but not below it, which also bounds the recursion of
      // value, object and array.
      ok = depth < kMaxDepth && object(depth + 1, {}, {});
    } else if (c == '[') {
      ok = depth < kMaxDepth && array(depth + 1);
    } else if (c == 't') {
      ok = literal("true");
    } else if (c == 'f') {
      ok = literal("false");
    } else if (c == 'n') {
      ok = literal("null");
      kind = JsonMember::Kind::Null;
    } else {
      ok = number();
    }
    if (ok && member) member->kind = kind;
    return ok;
  }

  // An object starting at "{"; members named in `keys` are reported in `out`.
  bool object(int depth, std::span<const std::string_view> keys, std::span<JsonMember> out) {
    if (!take('{')) return false;
    skip_blanks();
    if (take('}')) return true;
    std::string unescaped_key;
    for (;;) {
      std::string_view key;
      bool escaped = false;
      if (!string(&key, &escaped)) return false;
      JsonMember* member = nullptr;
      // Nested objects pass no keys, so their names are checked but never unescaped or compared.
      if (!keys.empty()) {
        if (escaped) {
          unescaped_key = unescape(key);
          key = unescaped_key;
        }
        for (std::size_t i = 0; i < keys.size(); ++i) {
          if (keys[i] == key) member = &out[i];
        }
      }
      skip_blanks();
      if (!take(':')) return false;
      skip_blanks();
      // Clears what an earlier member of the same name left. For {"name":"a","name":null} the slot
      // would otherwise be Null but still carry the raw text "a".
      if (member) *member = JsonMember{};
      if (!value(depth, member)) return false;
      skip_blanks();
      if (take('}')) return true;
      if (!take(',')) return false;
      // The loop now demands a string again, so a comma before "}" is refused.
      skip_blanks();
    }
  }

 private:
  bool array(int depth) {
    if (!take('[')) return false;
    skip_blanks();
    if (take(']')) return true;
    for (;;) {
      if (!value(depth, nullptr)) return false;
      skip_blanks();
      if (take(']')) return true;
      if (!take(',')) return false;
      skip_blanks();
    }
  }

  bool literal(std::string_view word) {
    // The length is checked before the view is made, so a cut-off "tru" is not read past the end.
    if (static_cast<std::size_t>(end_ - p_) < word.size()) return false;
    if (std::string_view(reinterpret_cast<const char*>(p_), word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  bool digits() {
    const unsigned char* start = p_;
    while (p_ < end_ && digit(*p_)) ++p_;
    return p_ > start;
  }

  bool number() {
    const unsigned char* start = p_;
    take('-');
    // In "01" the cursor stops before the 1, and the caller refuses it because neither a comma nor
    // a closer follows.
    if (take('0')) {
      // a leading zero stands alone
    } else if (p_ < end_ && *p_ >= '1' && *p_ <= '9') {
      digits();
    } else {
      return false;
    }
    bool integer = true;
    if (take('.')) {
      integer = false;
      if (!digits()) return false;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    // The length includes a minus sign. Integers within it stay far below the largest double,
    // about 1.8e308, and need no conversion.
    if (integer) return p_ - start <= kMaxIntegerDigits;
    double parsed = 0;
    const auto result =
        std::from_chars(reinterpret_cast<const char*>(start), reinterpret_cast<const char*>(p_), parsed);
    // A value such as 1e999 is reported as out of range and refused.
    return result.ec == std::errc() && result.ptr == reinterpret_cast<const char*>(p_) && std::isfinite(parsed);
  }

  // One escape sequence at "\\"; a surrogate escape must be a complete pair.
  bool escape() {
    if (end_ - p_ < 2) return false;
    const unsigned char e = p_[1];
    if (e != 'u') {
      if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') return false;
      p_ += 2;
      return true;
    }
    if (end_ - p_ < 6) return false;
    const int unit = hex4(p_ + 2);
    // A low surrogate cannot come first; hex4's -1 for a bad digit is caught here too.
    if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
    p_ += 6;
    if (unit < 0xD800 || unit > 0xDBFF) return true;
    if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') return false;
    const int low = hex4(p_ + 2);
    // The lower bound also rejects -1.
    if (low < 0xDC00 || low > 0xDFFF) return false;
    p_ += 6;
    return true;
  }

  // One well-formed UTF-8 sequence of two to four bytes (no overlong form, no surrogate, nothing
  // above U+10FFFF): exactly what survives a round trip through QString unchanged.
  bool utf8_sequence() {
    const unsigned char lead = *p_;
    int extra = 0;
    // The bounds apply to the second byte only, where the special cases show: E0 80 80 fails as
    // overlong because E0 needs at least A0, and ED A0 80 fails as a surrogate because ED allows
    // at most 9F.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // The lead byte counts too, so extra + 1 bytes must remain.
    if (end_ - p_ <= extra) return false;
    if (p_[1] < low || p_[1] > high) return false;
    for (int k = 2; k <= extra; ++k) {
      if ((p_[k] & 0xC0) != 0x80) return false;
    }
    p_ += extra + 1;
    return true;
  }

  const unsigned char* p_;
  const unsigned char* end_;
};

}  // namespace

QString JsonMember::text() const {
  // raw is a view, so the text given to read_json_members must still be alive here.
  if (!escaped) return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
  const std::string utf8 = unescape(raw);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

bool read_json_members(std::string_view utf8, std::span<const std::string_view> keys, std::span<JsonMember> out) {
  // Every slot starts as Absent, which is what a key that is not found keeps. After a refusal some
  // slots may already be filled, so they count only when the result is true. out needs at least as
  // many slots as keys.
  for (JsonMember& member : out) member = JsonMember{};
  const auto* begin = reinterpret_cast<const unsigned char*>(utf8.data());
  Reader reader(begin, begin + utf8.size());
  reader.skip_trimmed_blanks();
  if (!reader.object(1, keys, out)) return false;
  reader.skip_trimmed_blanks();
  // Anything left after the closing brace, such as a second object, refuses the text.
  return reader.position() == begin + utf8.size();
}

}  // namespace velkano::data
