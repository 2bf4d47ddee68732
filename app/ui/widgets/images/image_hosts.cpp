/*
 * Turns a template with one {host} marker into numbered picture addresses, and finds such
 * addresses in text. parse() accepts or refuses the template and splits it into lower-case parts
 * before and after the marker, while the trimmed text is kept for building. match_at() checks one
 * position against those parts and the fixed path that follows; find_address() tries it along a
 * text, and is_checked_address() demands that it cover the whole string.
 */
#include "app/ui/widgets/images/image_hosts.h"

#include "app/config/config.h"

#include <QUrl>

#include <charconv>

namespace velkano::ui::product_images {

namespace {

constexpr std::string_view kPlaceholder = "{host}";
// Six digits fit an int, the type the host number is read into.
constexpr std::size_t kMaxHostDigits = 6;
constexpr std::size_t kMaxNumberDigits = 18;  // fits a long long

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_path_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-' || c == '.';
}

// Only text is folded, so lower_word must come in lower case. at must not lie past the end of
// text, or the unsigned subtraction wraps round.
bool starts_with_ci(std::string_view text, std::size_t at, std::string_view lower_word) {
  if (text.size() - at < lower_word.size()) return false;
  for (std::size_t i = 0; i < lower_word.size(); ++i) {
    if (lower(text[at + i]) != lower_word[i]) return false;
  }
  return true;
}

bool starts_with(std::string_view text, std::size_t at, std::string_view word) {
  return text.size() - at >= word.size() && text.substr(at, word.size()) == word;
}

// A run of 1..max_digits decimal digits at `at`; its end, or npos.
std::size_t digits_end(std::string_view text, std::size_t at, std::size_t max_digits) {
  std::size_t end = at;
  while (end < text.size() && is_digit(text[end])) ++end;
  // An overlong run is refused, not cut: seven digits with a limit of six give npos.
  if (end == at || end - at > max_digits) return std::string_view::npos;
  return end;
}

template <typename T>
T number(std::string_view digits) {
  T value = 0;
  // The result is not tested because callers pass runs checked by digits_end(), short enough for
  // T.
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

// The relative path after "/images/": segments of path characters, none empty, "." or "..".
// Returns the end of the longest such path at `at`, or npos when there is none.
std::size_t picture_path_end(std::string_view text, std::size_t at) {
  std::size_t end = std::string_view::npos;
  std::size_t pos = at;
  while (true) {
    std::size_t seg_end = pos;
    while (seg_end < text.size() && is_path_char(text[seg_end])) ++seg_end;
    const std::string_view segment = text.substr(pos, seg_end - pos);
    // Stops at the last good segment: "big/1.webp" is taken whole, "big/" ends after "big", and
    // "../x" gives npos.
    if (segment.empty() || segment.find_first_not_of('.') == std::string_view::npos) return end;
    end = seg_end;
    if (seg_end >= text.size() || text[seg_end] != '/') return end;
    pos = seg_end + 1;
  }
}

std::string ascii_lower(const QString& text) {
  std::string out = text.toStdString();
  for (char& c : out) c = lower(c);
  return out;
}

}  // namespace

std::optional<ImageHostTemplate> ImageHostTemplate::parse(const QString& text) {
  const QString trimmed = text.trimmed();
  const qsizetype at = trimmed.indexOf(QLatin1String(kPlaceholder.data(), kPlaceholder.size()));
  // Exactly one marker is allowed, since match_at() knows just one prefix and one suffix.
  if (at < 0 || trimmed.indexOf(QLatin1String(kPlaceholder.data(), kPlaceholder.size()), at + 1) >= 0) return {};
  for (const QChar c : trimmed) {
    if (c.unicode() > 0x7E || c.unicode() <= 0x20 || c == QLatin1Char('@') || c == QLatin1Char('?') ||
        c == QLatin1Char('#') || c == QLatin1Char('%') || c == QLatin1Char('\\')) {
      return {};
    }
  }
  // picture_address() adds a path that begins with a slash, so one at the end here would be
  // doubled.
  if (trimmed.endsWith(QLatin1Char('/'))) return {};
  // The braces of the marker are not valid in a host name, so a sample number takes their place
  // for the check.
  QString sample = trimmed;
  sample.replace(QLatin1String(kPlaceholder.data(), kPlaceholder.size()), QStringLiteral("01"));
  const QUrl url(sample, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !url.userInfo().isEmpty()) {
    return {};
  }
  // The number goes into the host name or the path prefix, never into the scheme or the port.
  constexpr qsizetype kAfterScheme = 8;  // "https://"
  if (at < kAfterScheme) return {};
  // A colon before the marker inside the authority means a port, as in ":80{host}". After the
  // first slash the marker is in the path, and a port before it does no harm.
  const qsizetype authority_end = trimmed.indexOf(QLatin1Char('/'), kAfterScheme);
  if ((authority_end < 0 || at < authority_end) &&
      trimmed.mid(kAfterScheme, at - kAfterScheme).contains(QLatin1Char(':'))) {
    return {};
  }
  ImageHostTemplate hosts;
  hosts.text_ = trimmed;
  hosts.prefix_ = ascii_lower(trimmed.left(at));
  hosts.suffix_ = ascii_lower(trimmed.mid(at + static_cast<qsizetype>(kPlaceholder.size())));
  return hosts;
}

ImageHostTemplate ImageHostTemplate::from_settings() {
  const QString stored =
      config::settings().value_string(QLatin1String(HOST_TEMPLATE_SETTINGS_KEY), QLatin1String(DEFAULT_HOST_TEMPLATE));
  if (auto hosts = parse(stored)) return *hosts;
  // The default must itself pass parse(), because the result is dereferenced directly.
  return *parse(QLatin1String(DEFAULT_HOST_TEMPLATE));
}

QString ImageHostTemplate::host_base(int number) const {
  QString base = text_;
  // Pads to at least two digits: 7 becomes "07", 12 stays "12" and 123 is not cut.
  base.replace(QLatin1String(kPlaceholder.data(), kPlaceholder.size()),
               QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0')));
  return base;
}

QString ImageHostTemplate::picture_address(int host, long long volume, long long part, long long article) const {
  return host_base(host) + QStringLiteral("/vol%1/part%2/%3/images/big/1.webp").arg(volume).arg(part).arg(article);
}

std::optional<IndexedAddress> ImageHostTemplate::match_at(std::string_view text, std::size_t at) const {
  if (!starts_with_ci(text, at, prefix_)) return {};
  const std::size_t host_begin = at + prefix_.size();
  const std::size_t host_end = digits_end(text, host_begin, kMaxHostDigits);
  if (host_end == std::string_view::npos || !starts_with_ci(text, host_end, suffix_)) return {};
  std::size_t pos = host_end + suffix_.size();
  // From here on the match is case-sensitive; only the template's own parts ignore case.
  if (!starts_with(text, pos, "/vol")) return {};
  const std::size_t vol_begin = pos + 4;
  const std::size_t vol_end = digits_end(text, vol_begin, kMaxNumberDigits);
  if (vol_end == std::string_view::npos || !starts_with(text, vol_end, "/part")) return {};
  const std::size_t part_end = digits_end(text, vol_end + 5, kMaxNumberDigits);
  if (part_end == std::string_view::npos || !starts_with(text, part_end, "/")) return {};
  const std::size_t article_begin = part_end + 1;
  const std::size_t article_end = digits_end(text, article_begin, kMaxNumberDigits);
  if (article_end == std::string_view::npos || !starts_with(text, article_end, "/images/")) return {};
  const std::size_t end = picture_path_end(text, article_end + 8);
  if (end == std::string_view::npos) return {};
  IndexedAddress found;
  found.address = std::string(text.substr(at, end - at));
  found.host = number<int>(text.substr(host_begin, host_end - host_begin));
  found.volume = number<long long>(text.substr(vol_begin, vol_end - vol_begin));
  // Kept as text, so leading zeros survive, while host and volume become numbers.
  found.article = std::string(text.substr(article_begin, article_end - article_begin));
  return found;
}

std::optional<IndexedAddress> ImageHostTemplate::find_address(std::string_view text) const {
  if (prefix_.empty()) return {};
  const char first = prefix_.front();
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Comparing one character first avoids a full match at positions that cannot begin the prefix.
    if (lower(text[at]) != first) continue;
    if (auto found = match_at(text, at)) return found;
  }
  return {};
}

bool ImageHostTemplate::is_checked_address(const QString& address) const {
  const std::string text = address.toStdString();
  const auto found = match_at(text, 0);
  // Anything after the picture path, such as "?x=1", leaves the match shorter than the text, and
  // the answer is false.
  return found && found->address.size() == text.size();
}

}  // namespace velkano::ui::product_images
