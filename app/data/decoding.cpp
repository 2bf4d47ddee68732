/*
 * Turns loosely typed database values into text for display: decoded names, translated labels,
 * delivery times and masked phone numbers. smart_decode is the general path for encoded text, and
 * extract_product_name looks for a name in a JSON object before falling back to it. The two
 * functions ending in _utf8 work on raw bytes first and hand whatever they cannot settle to their
 * general counterparts, so a change to a rule in one path has to be made in the other as well.
 */
#include "app/data/decoding.h"

#include "app/data/json_limits.h"
#include "app/data/json_members.h"
#include "app/data/local_time.h"
#include "app/data/vocabulary.h"

#include <QList>
#include <QStringList>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

namespace velkano::data {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// UTF-8 with undecodable bytes dropped.
QString utf8_ignoring_errors(const QByteArray& bytes) {
  // Each lead byte sets how many continuation bytes follow (extra), its own payload bits (cp) and
  // the smallest code point that needs this length (min).
  QString out;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype n = bytes.size();
  for (qsizetype i = 0; i < n;) {
    const unsigned char lead = p[i];
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (lead < 0x80) {
      out += QChar(lead);
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, cp = lead & 0x07, min = 0x10000;
    } else {
      ++i;
      continue;
    }
    // A sequence cut off by the end of the input fails here, before any byte past the end is read.
    bool ok = i + extra < n;
    for (int k = 1; ok && k <= extra; ++k) {
      if ((p[i + k] & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Besides broken sequences this refuses overlong forms, surrogates and values past the Unicode
    // range. Only the lead byte is skipped, so good text right after it survives: the bytes E2 41
    // give "A".
    if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      ++i;
      continue;
    }
    const char32_t one[1] = {cp};
    out += QString::fromUcs4(one, 1);
    i += extra + 1;
  }
  return out;
}

// A printable text: no character of the Unicode categories control, format, surrogate, private
// use, unassigned or separator (space, line or paragraph), the ASCII blank excepted.
bool printable(const QString& text) {
  // Going by code points lets a character outside the basic plane be judged as a whole, not as two
  // surrogates. Tabs, line feeds and no-break spaces make the text unprintable.
  for (const char32_t cp : text.toUcs4()) {
    if (cp == U' ') continue;
    switch (QChar::category(cp)) {
      case QChar::Other_Control:
      case QChar::Other_Format:
      case QChar::Other_Surrogate:
      case QChar::Other_PrivateUse:
      case QChar::Other_NotAssigned:
      case QChar::Separator_Line:
      case QChar::Separator_Paragraph:
      case QChar::Separator_Space:
        return false;
      default:
        break;
    }
  }
  return true;
}

// NULL, a zero number and an empty text or blob all count as no value. The text "0" does not.
bool falsy(const SqlValue& value) {
  if (db::is_null(value)) return true;
  if (const auto* i = std::get_if<std::int64_t>(&value)) return *i == 0;
  if (const auto* d = std::get_if<double>(&value)) return *d == 0.0;
  if (const auto* s = std::get_if<QString>(&value)) return s->isEmpty();
  if (const auto* b = std::get_if<QByteArray>(&value)) return b->isEmpty();
  return false;
}

bool base64_letter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/';
}

// The text has the shape ^[A-Za-z0-9+/]+={0,2}$ in the regular-expression sense, where "$" also
// matches before one final line feed (the decoder then refuses the line feed).
bool base64_shape(const QString& text) {
  qsizetype end = text.size();
  if (end > 0 && text.at(end - 1) == QLatin1Char('\n')) --end;
  qsizetype letters = 0;
  while (letters < end && base64_letter(text.at(letters).unicode())) ++letters;
  if (letters == 0) return false;
  const qsizetype padding = end - letters;
  if (padding > 2) return false;
  for (qsizetype i = letters; i < end; ++i) {
    if (text.at(i) != QLatin1Char('=')) return false;
  }
  return true;
}

// Ordinary words can have the base64 shape too, so the result must also look like text: more than
// 5 code points, all printable. Otherwise there is no value and the caller keeps the text it had.
// The shape check admits only ASCII, so toLatin1 loses nothing.
std::optional<QString> decoded_base64_text(const QString& text) {
  if (text.size() <= 20 || text.size() % 4 != 0 || !base64_shape(text)) return std::nullopt;
  const auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!result) return std::nullopt;
  const QString decoded = utf8_ignoring_errors(*result);
  if (decoded.toUcs4().size() <= 5 || !printable(decoded)) return std::nullopt;
  return decoded;
}

// The shape ^[+-]?[0-9]+$ of a trimmed text.
bool whole_number_text(const QString& text) {
  qsizetype i = 0;
  if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) ++i;
  // An empty text or a lone sign has no digits and is refused.
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    const char16_t c = text.at(i).unicode();
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

bool hex_digit(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// The hexadecimal digits after the first "eBY.i" that has any; no value when none has.
std::optional<QString> ebay_code(const QString& text) {
  static const QString marker = QStringLiteral("eBY.i");
  // A marker without digits does not end the search: "eBY.ixyz eBY.i12af" gives "12af".
  for (qsizetype at = text.indexOf(marker); at >= 0; at = text.indexOf(marker, at + 1)) {
    const qsizetype start = at + marker.size();
    qsizetype end = start;
    while (end < text.size() && hex_digit(text.at(end))) ++end;
    if (end > start) return text.mid(start, end - start);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> whole_number(const SqlValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
  if (const auto* d = std::get_if<double>(&value)) {
    // The limit lies just below 2^63 (about 9.223e18), because casting a double outside the 64-bit
    // range is undefined. NaN and the infinities are refused for the same reason.
    if (!std::isfinite(*d) || std::fabs(*d) >= 9.2e18) return std::nullopt;
    // The fraction is cut toward zero: 12.9 gives 12 and -12.9 gives -12. The text "12.9", in
    // contrast, gives no value.
    return static_cast<std::int64_t>(std::trunc(*d));
  }
  if (const auto* s = std::get_if<QString>(&value)) {
    const QString text = s->trimmed();
    if (!whole_number_text(text)) return std::nullopt;
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    // The shape was right, so this means the digits overflow 64 bits.
    if (!ok) return std::nullopt;
    return n;
  }
  return std::nullopt;
}

namespace {

QString capitalized(const QString& text) {
  if (text.isEmpty()) return text;
  // A first character outside the basic plane takes two UTF-16 units, which must stay together.
  const int first = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
  return text.left(first).toUpper() + text.mid(first).toLower();
}

}  // namespace

QString percent_decode(const QString& text) {
  if (!text.contains(QLatin1Char('%'))) return text;
  const QByteArray in = text.toUtf8();
  // Decoded bytes are collected first and read as UTF-8 only at the end, since one character may
  // span several escapes: "%D0%96" becomes the bytes D0 96, which are "Ж".
  QByteArray out;
  out.reserve(in.size());
  for (qsizetype i = 0; i < in.size(); ++i) {
    // A "%" without two hexadecimal digits after it stays as it is, so "100%" is unchanged. The
    // text is decoded once only: "%2541" gives "%41".
    if (in[i] == '%' && i + 2 < in.size() && hex_value(in[i + 1]) >= 0 && hex_value(in[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return QString::fromUtf8(out);
}

std::optional<nlohmann::ordered_json> parse_json_object(const QString& text) {
  const QString trimmed = text.trimmed();
  // A cheap test that spares other texts the parser. The ordered JSON type keeps the members in
  // their written order, which the last loop of clean_json_data relies on.
  if (!trimmed.startsWith(QLatin1Char('{'))) return std::nullopt;
  const QByteArray utf8 = trimmed.toUtf8();
  auto parsed = parse_bounded_json<nlohmann::ordered_json>(
      std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

QString advanced_translator(const SqlValue& value) {
  if (!std::holds_alternative<QString>(value)) return db::value_text(value);
  const QString& text = std::get<QString>(value);
  // The lookup ignores case and outer blanks. A text without a label is made readable instead:
  // "in_transit" becomes "In transit".
  if (const auto label = vocabulary_label(TRANSLATION_TABLE, text.trimmed().toLower())) return *label;
  QString spaced = text;
  spaced.replace(QLatin1Char('_'), QLatin1Char(' '));
  return capitalized(spaced);
}

// Text that is no JSON object comes back unchanged. Otherwise the first non-empty name is joined
// with brand and color: a name "Куртка" and a brand "X" give "Куртка | Бренд: X".
QString clean_json_data(const QString& value) {
  const auto object = parse_json_object(value);
  if (!object) return value;
  auto text_of = [&](const char* key) -> QString {
    const auto it = object->find(key);
    if (it == object->end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>()).trimmed();
  };
  QStringList parts;
  for (const char* key : {"name", "product_name", "title", "description", "название"}) {
    const QString name = text_of(key);
    if (!name.isEmpty()) {
      parts << name;
      break;
    }
  }
  if (const QString brand = text_of("brand"); !brand.isEmpty()) parts << QStringLiteral("Бренд: ") + brand;
  if (const QString color = text_of("color"); !color.isEmpty()) parts << QStringLiteral("Цвет: ") + color;
  if (!parts.isEmpty()) return parts.join(QStringLiteral(" | "));
  // Reached only when name, brand and color are all missing. The first non-empty string member in
  // written order then stands for the object, except for these keys, whose values would not
  // describe it. With none left the result is empty.
  static const std::set<std::string> skipped{"id",     "sid",     "uid",     "hash",    "adult",   "active",
                                             "status", "created", "deleted", "updated", "is_adult"};
  for (const auto& [key, field] : object->items()) {
    if (skipped.count(key) || !field.is_string()) continue;
    const QString text = QString::fromStdString(field.get<std::string>()).trimmed();
    if (!text.isEmpty()) return text;
  }
  return {};
}

QString smart_decode(const SqlValue& value) {
  // An integer's digits (at most 20 characters) are never percent-encoded, base64 or a code.
  if (const auto* i = std::get_if<std::int64_t>(&value)) return *i == 0 ? QString() : QString::number(*i);
  if (falsy(value)) return {};
  const QString trimmed = db::value_text(value).trimmed();
  if (trimmed.isEmpty() || trimmed == QLatin1String("None")) return {};
  // Percent-decoding comes first because it can uncover the other two forms, such as base64 whose
  // padding was written "%3D". It can also bring in outer blanks, hence the trim on the last line.
  const QString decoded = percent_decode(trimmed);
  if (const auto text = decoded_base64_text(decoded)) return *text;
  if (auto code = ebay_code(decoded)) return *std::move(code);
  return decoded.trimmed();
}

namespace {

// The order is the priority. The member reader and the full parse in extract_product_name share
// this list, so both look for the same keys.
constexpr std::string_view kProductNameKeys[] = {"name", "product_name", "title", "subject_name", "название"};

// The product name of a JSON object that read_json_members took: no value when it refused.
std::optional<QString> product_name_of_members(std::string_view utf8, const TextOfUtf8& text_of) {
  JsonMember members[std::size(kProductNameKeys)];
  if (!read_json_members(utf8, kProductNameKeys, members)) return std::nullopt;
  for (const JsonMember& member : members) {
    if (member.kind != JsonMember::Kind::String) continue;
    // text_of gets the raw bytes, so it is used only for a member without escapes; otherwise, or
    // when no text_of was given, the member makes its own text.
    QString name = (text_of && !member.escaped ? text_of(member.raw) : member.text()).trimmed();
    if (!name.isEmpty()) return name;
  }
  return QString();
}

}  // namespace

namespace {

bool ascii_blank(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// The ASCII shape ^[A-Za-z0-9+/]+={0,2}$ of a trimmed text.
bool base64_shape(std::string_view text) {
  std::size_t letters = 0;
  while (letters < text.size() && base64_letter(static_cast<unsigned char>(text[letters]))) ++letters;
  if (letters == 0 || text.size() - letters > 2) return false;
  return text.find_first_not_of('=', letters) == std::string_view::npos;
}

}  // namespace

// Trims ASCII blanks only. ascii_ends turns false when an end of the remaining text is not ASCII,
// because that byte may belong to a Unicode blank, such as a no-break space, which
// QString::trimmed would also remove. The caller must then not take the result as fully trimmed.
// An entirely blank text gives true.
std::string_view trim_ascii(std::string_view utf8, bool* ascii_ends) {
  std::size_t begin = 0;
  std::size_t end = utf8.size();
  while (begin < end && ascii_blank(utf8[begin])) ++begin;
  while (end > begin && ascii_blank(utf8[end - 1])) --end;
  *ascii_ends = begin == end ||
                (static_cast<unsigned char>(utf8[begin]) < 0x80 && static_cast<unsigned char>(utf8[end - 1]) < 0x80);
  return utf8.substr(begin, end - begin);
}

QString smart_decode_utf8(std::string_view utf8) {
  // The common case decided on the bytes: ends in ASCII, nothing percent-encoded, no code and
  // no base64 shape, so the display text is the trimmed text itself.
  bool ascii_ends = false;
  const std::string_view text = trim_ascii(utf8, &ascii_ends);
  if (ascii_ends) {
    if (text.empty() || text == "None") return {};
    // Must admit whatever decoded_base64_text would try, or the two paths would give different
    // texts. Counting bytes here and UTF-16 units there agrees, since the shape allows ASCII only.
    const bool may_be_base64 = text.size() > 20 && text.size() % 4 == 0 && base64_shape(text);
    if (!may_be_base64 && text.find('%') == std::string_view::npos && text.find("eBY.i") == std::string_view::npos) {
      return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
  }
  // The untrimmed input is passed on, so that smart_decode applies its own trim, which knows
  // Unicode blanks.
  return smart_decode(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

QString extract_product_name(const SqlValue& value) {
  if (falsy(value)) return {};
  const QString text = db::value_text(value).trimmed();
  if (text.startsWith(QLatin1Char('{'))) {
    const QByteArray utf8 = text.toUtf8();
    // Tries the member reader before building a full JSON tree. Only a refusal goes on to
    // parse_json_object below; an empty name is returned at once.
    if (auto name =
            product_name_of_members(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), {})) {
      return *std::move(name);
    }
  }
  const auto object = parse_json_object(text);
  // Text that is not a JSON object may still be encoded, so it takes the general path. An object
  // without a usable name gives an empty text, not its raw JSON.
  if (!object) return smart_decode(text);
  for (const std::string_view key : kProductNameKeys) {
    const auto it = object->find(key);
    if (it == object->end() || !it->is_string()) continue;
    const QString name = QString::fromStdString(it->get<std::string>()).trimmed();
    if (!name.isEmpty()) return name;
  }
  return {};
}

QString extract_product_name_utf8(std::string_view utf8, const TextOfUtf8& text_of) {
  if (auto name = product_name_of_members(utf8, text_of)) return *std::move(name);
  // Also the way for input that is no object, or one with blanks around it that the reader
  // refused: this call trims the text and tries again.
  return extract_product_name(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

namespace {
std::optional<std::int64_t> delivery_msecs(const SqlValue& value) {
  const auto number = whole_number(value);
  if (!number) return std::nullopt;
  const std::int64_t n = *number;
  // Tells seconds from milliseconds by size: 1700000000 is taken as seconds and becomes
  // 1700000000000, while 1700000000000 stays as it is. Only numbers up to 10000000000 either way
  // are multiplied, so the product cannot overflow.
  return (n > 10000000000LL || n < -10000000000LL) ? n : n * 1000;
}
}  // namespace

QString format_delivery_timestamp(const SqlValue& value) {
  const auto ms = delivery_msecs(value);
  return ms ? local_minute_text(*ms) : QString();
}

// Shares delivery_msecs with the overload above, so both follow one unit rule; only the source of
// the minute text differs.
QString format_delivery_timestamp(const SqlValue& value, LocalMinuteTexts& texts) {
  const auto ms = delivery_msecs(value);
  return ms ? texts.of_msecs(*ms) : QString();
}

QString mask_phone_number(const SqlValue& value) {
  const QString text = db::value_text(value).trimmed();
  QList<char32_t> digits;
  for (const char32_t cp : text.toUcs4()) {
    // Decimal digits of other scripts count too. Blanks, brackets and dashes are left out of the
    // masked form.
    if (QChar::category(cp) == QChar::Number_DecimalDigit) digits.push_back(cp);
  }
  // Three leading and four trailing digits stay visible, so 8 digits are the fewest that leave one
  // to hide. A shorter text comes back trimmed but otherwise unchanged.
  if (digits.size() < 8) return text;
  QString out = text.startsWith(QLatin1Char('+')) ? QStringLiteral("+") : QString();
  out += QString::fromUcs4(digits.constData(), 3);
  // One star stands for each hidden digit: "+7 912 345-67-89" has 11 digits and becomes
  // "+791****6789".
  out += QString(digits.size() - 7, QLatin1Char('*'));
  out += QString::fromUcs4(digits.constData() + digits.size() - 4, 4);
  return out;
}

}  // namespace velkano::data
