#include "app/data/decoding.h"

#include "app/data/vocabulary.h"

#include <QDateTime>
#include <QRegularExpression>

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
    bool ok = i + extra < n;
    for (int k = 1; ok && k <= extra; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (p[i + k] & 0x3F);
    }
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

// Python's notion of a printable text: no control, format, surrogate, private, unassigned or
// separator character, the ASCII blank excepted.
bool printable(const QString& text) {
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

bool falsy(const SqlValue& value) {
  if (db::is_null(value)) return true;
  if (const auto* i = std::get_if<std::int64_t>(&value)) return *i == 0;
  if (const auto* d = std::get_if<double>(&value)) return *d == 0.0;
  if (const auto* s = std::get_if<QString>(&value)) return s->isEmpty();
  if (const auto* b = std::get_if<QByteArray>(&value)) return b->isEmpty();
  return false;
}

std::optional<QString> decoded_base64_text(const QString& text) {
  static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9+/]+={0,2}$"));
  if (text.size() <= 20 || text.size() % 4 != 0 || !shape.match(text).hasMatch()) return std::nullopt;
  const auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!result) return std::nullopt;
  const QString decoded = utf8_ignoring_errors(*result);
  if (decoded.toUcs4().size() <= 5 || !printable(decoded)) return std::nullopt;
  return decoded;
}

}  // namespace

std::optional<std::int64_t> whole_number(const SqlValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
  if (const auto* d = std::get_if<double>(&value)) {
    if (!std::isfinite(*d) || std::fabs(*d) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(*d));
  }
  if (const auto* s = std::get_if<QString>(&value)) {
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = s->trimmed();
    if (!integer.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return n;
  }
  return std::nullopt;
}

namespace {

QString capitalized(const QString& text) {
  if (text.isEmpty()) return text;
  const int first = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
  return text.left(first).toUpper() + text.mid(first).toLower();
}

}  // namespace

QString percent_decode(const QString& text) {
  if (!text.contains(QLatin1Char('%'))) return text;
  const QByteArray in = text.toUtf8();
  QByteArray out;
  out.reserve(in.size());
  for (qsizetype i = 0; i < in.size(); ++i) {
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
  if (!trimmed.startsWith(QLatin1Char('{'))) return std::nullopt;
  const QByteArray utf8 = trimmed.toUtf8();
  auto parsed = nlohmann::ordered_json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

QString advanced_translator(const SqlValue& value) {
  if (!std::holds_alternative<QString>(value)) return db::value_text(value);
  const QString& text = std::get<QString>(value);
  if (const auto label = vocabulary_label(TRANSLATION_TABLE, text.trimmed().toLower())) return *label;
  QString spaced = text;
  spaced.replace(QLatin1Char('_'), QLatin1Char(' '));
  return capitalized(spaced);
}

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
  if (falsy(value)) return {};
  const QString trimmed = db::value_text(value).trimmed();
  if (trimmed.isEmpty() || trimmed == QLatin1String("None")) return {};
  const QString decoded = percent_decode(trimmed);
  if (const auto text = decoded_base64_text(decoded)) return *text;
  static const QRegularExpression ebay(QStringLiteral("eBY\\.i([0-9a-fA-F]+)"));
  if (const auto match = ebay.match(decoded); match.hasMatch()) return match.captured(1);
  return decoded.trimmed();
}

QString extract_product_name(const SqlValue& value) {
  if (falsy(value)) return {};
  const QString text = db::value_text(value).trimmed();
  const auto object = parse_json_object(text);
  if (!object) return smart_decode(text);
  for (const char* key : {"name", "product_name", "title", "subject_name", "название"}) {
    const auto it = object->find(key);
    if (it == object->end() || !it->is_string()) continue;
    const QString name = QString::fromStdString(it->get<std::string>()).trimmed();
    if (!name.isEmpty()) return name;
  }
  return {};
}

QString format_delivery_timestamp(const SqlValue& value) {
  const auto number = whole_number(value);
  if (!number) return {};
  const std::int64_t n = *number;
  const std::int64_t ms = (n > 10000000000LL || n < -10000000000LL) ? n : n * 1000;
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
  if (!local.isValid() || local.date().year() < 1 || local.date().year() > 9999) return {};
  return local.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

QString mask_phone_number(const SqlValue& value) {
  const QString text = db::value_text(value).trimmed();
  QList<char32_t> digits;
  for (const char32_t cp : text.toUcs4()) {
    if (QChar::category(cp) == QChar::Number_DecimalDigit) digits.push_back(cp);
  }
  if (digits.size() < 8) return text;
  QString out = text.startsWith(QLatin1Char('+')) ? QStringLiteral("+") : QString();
  out += QString::fromUcs4(digits.constData(), 3);
  out += QString(digits.size() - 7, QLatin1Char('*'));
  out += QString::fromUcs4(digits.constData() + digits.size() - 4, 4);
  return out;
}

}  // namespace velkano::data
