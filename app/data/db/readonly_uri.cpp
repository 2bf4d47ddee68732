/*
 * Turns a path or "file:" address into a read-only SQLite URI and decides whether an address means
 * the live database. An address is split into prefix, query and fragment; the query is parsed into
 * named values, changed and encoded again, while the prefix passes through untouched. To compare
 * files, the path is taken out of the address and resolved, so different spellings of one file
 * agree. An empty address stands for the DB_URI of the moment, so results follow the active
 * database.
 */
#include "app/data/db/readonly_uri.h"

#include "app/config/config.h"
#include "app/platform/file_status.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <utility>
#include <vector>

namespace velkano::db {

namespace {

constexpr bool kWindows =
#ifdef Q_OS_WIN
    true;
#else
    false;
#endif

QString expand_home(const QString& path) {
  if (path == QLatin1String("~")) return QDir::homePath();
  if (path.startsWith(QLatin1String("~/")) || path.startsWith(QLatin1String("~\\"))) {
    // Keeps the separator: "~/a.db" becomes the home folder plus "/a.db". A form like "~name/a.db"
    // is not expanded.
    return QDir::homePath() + path.mid(1);
  }
  return path;
}

// Absolute with links resolved as far as the path exists (the file itself may be missing).
QString resolve_path(const QString& raw) {
  const QString absolute = QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(expand_home(raw)));
  const QFileInfo info(absolute);
  const QString canonical = info.canonicalFilePath();
  // canonicalFilePath is empty for a missing file. Resolving the parent alone still follows linked
  // folders, so a file not yet created compares equal by either route to it.
  if (!canonical.isEmpty()) return canonical;
  const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
  if (!parent.isEmpty()) return QDir(parent).filePath(info.fileName());
  return absolute;
}

QString percent_decode(const QString& text) {
  return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

QString form_decode(QString text) {
  // Must come before percent decoding, or an encoded plus would turn into a space: "a%2Bb+c" gives
  // "a+b c".
  text.replace(QLatin1Char('+'), QLatin1Char(' '));
  return percent_decode(text);
}

QString form_encode(const QString& text) {
  static const char hex[] = "0123456789ABCDEF";
  QString out;
  for (const char ch : text.toUtf8()) {
    // A plain char may be negative for bytes above 127; as unsigned, both halves index `hex`
    // within 0 to 15.
    const auto c = static_cast<unsigned char>(ch);
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '.' || c == '-' || c == '~';
    if (safe) {
      out += QLatin1Char(static_cast<char>(c));
    } else if (c == ' ') {
      out += QLatin1Char('+');
    } else {
      out += QLatin1Char('%');
      out += QLatin1Char(hex[c >> 4]);
      out += QLatin1Char(hex[c & 0x0F]);
    }
  }
  return out;
}

struct SplitUri {
  QString prefix;    // "file:" + authority + path, as given
  QString query;     // without "?"
  QString fragment;  // without "#"
  bool has_fragment = false;
};

SplitUri split_uri(const QString& uri) {
  SplitUri out;
  QString rest = uri;
  // The fragment is cut off first, because a "?" after the "#" belongs to the fragment and starts
  // no query.
  const int hash = rest.indexOf(QLatin1Char('#'));
  if (hash >= 0) {
    out.fragment = rest.mid(hash + 1);
    out.has_fragment = true;
    rest.truncate(hash);
  }
  const int question = rest.indexOf(QLatin1Char('?'));
  if (question >= 0) {
    out.query = rest.mid(question + 1);
    rest.truncate(question);
  }
  out.prefix = rest;
  return out;
}

// Query parameters grouped by name in the order of first appearance.
using QueryParams = std::vector<std::pair<QString, std::vector<QString>>>;

QueryParams parse_query(const QString& query) {
  QueryParams params;
  // "a=1&b&a=2" gives a with 1 and 2, then b with an empty value; encode_query writes it back as
  // "a=1&a=2&b=".
  for (const QString& piece : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
    const int eq = piece.indexOf(QLatin1Char('='));
    const QString name = form_decode(eq < 0 ? piece : piece.left(eq));
    const QString value = eq < 0 ? QString() : form_decode(piece.mid(eq + 1));
    auto it = std::find_if(params.begin(), params.end(), [&](const auto& p) { return p.first == name; });
    if (it == params.end()) {
      params.push_back({name, {value}});
    } else {
      it->second.push_back(value);
    }
  }
  return params;
}

void set_param(QueryParams& params, const QString& name, const QString& value) {
  for (auto& p : params) {
    if (p.first == name) {
      // Replaces every earlier value, so "mode=rw&mode=rwc" cannot leave a second mode beside the
      // new one.
      p.second = {value};
      return;
    }
  }
  params.push_back({name, {value}});
}

void remove_param(QueryParams& params, const QString& name) {
  std::erase_if(params, [&](const auto& p) { return p.first == name; });
}

QString encode_query(const QueryParams& params) {
  QStringList parts;
  for (const auto& [name, values] : params) {
    for (const QString& value : values) parts << form_encode(name) + QLatin1Char('=') + form_encode(value);
  }
  return parts.join(QLatin1Char('&'));
}

QString uri_path(const QString& prefix) {
  QString rest = prefix.mid(5);  // after "file:"
  if (rest.startsWith(QLatin1String("//"))) {
    const int slash = rest.indexOf(QLatin1Char('/'), 2);
    rest = slash < 0 ? QString() : rest.mid(slash);
  }
  QString path = percent_decode(rest);
  if (kWindows && path.size() >= 3 && path[0] == QLatin1Char('/') && path[1].isLetter() &&
      path[2] == QLatin1Char(':')) {
    path.remove(0, 1);
  }
  return path;
}

}  // namespace

QString comparable_path(const QString& path, bool windows_rules) {
  if (!windows_rules) return path;
  QString out = path.toLower();
  out.replace(QLatin1Char('/'), QLatin1Char('\\'));
  return out;
}

QString path_from_db_uri(const QString& db_uri) {
  const QString address = db_uri.isEmpty() ? config::DB_URI() : db_uri;
  if (!address.startsWith(QLatin1String("file:"))) return resolve_path(address);
  return resolve_path(uri_path(split_uri(address).prefix));
}

bool is_live_wb_database(const QString& db_uri) {
  const QString path = path_from_db_uri(db_uri);
  if (path.isEmpty()) return false;
  return comparable_path(path, kWindows) == comparable_path(resolve_path(config::DB_PATH()), kWindows);
}

QString force_readonly_uri(const QString& db_uri) {
  const QString address = db_uri.isEmpty() ? config::DB_URI() : db_uri;
  return force_readonly_uri(address, is_live_wb_database(address));
}

// For a live file "file:/d/a.db?mode=rwc&nolock=1" becomes
// "file:/d/a.db?mode=ro&cache=private&immutable=1". The caller passes `live` when it already knows
// it, which saves resolving the paths again.
QString force_readonly_uri(const QString& db_uri, bool live) {
  QString address = db_uri.isEmpty() ? config::DB_URI() : db_uri;
  if (!address.startsWith(QLatin1String("file:"))) address = config::file_uri(resolve_path(address));
  const SplitUri parts = split_uri(address);
  QueryParams params = parse_query(parts.query);
  remove_param(params, QStringLiteral("nolock"));
  set_param(params, QStringLiteral("mode"), QStringLiteral("ro"));
  set_param(params, QStringLiteral("cache"), QStringLiteral("private"));
  if (live) {
    // open_readonly_db strips this parameter by its exact text when the write-ahead log has
    // content. It relies on the spelling "immutable=1" and on mode and cache being present, so
    // that it never stands alone in the query.
    set_param(params, QStringLiteral("immutable"), QStringLiteral("1"));
  } else {
    remove_param(params, QStringLiteral("immutable"));
  }
  QString out = parts.prefix + QLatin1Char('?') + encode_query(params);
  if (parts.has_fragment && !parts.fragment.isEmpty()) out += QLatin1Char('#') + parts.fragment;
  return out;
}

bool live_database_write_in_progress() {
  // Looks beside DB_PATH whatever address is being opened, so the answer matters only for the live
  // file. An empty journal, or one whose status cannot be had, counts as no write.
  const auto status = platform::file_status((config::DB_PATH() + QStringLiteral("-journal")).toStdString());
  return status && status->size > 0;
}

}  // namespace velkano::db
