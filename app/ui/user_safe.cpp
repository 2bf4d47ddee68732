#include "app/ui/user_safe.h"

#include <QRegularExpression>

#include <array>

namespace velkano::ui {

namespace {

// Lower case; searched for as plain substrings of the case-folded message.
constexpr std::array<const char*, 19> kInternalMarkers{{
    // the database engine and its errors
    "sqlite",
    "database",
    "no such table",
    "no such column",
    "unable to open database",
    "database is locked",
    "readonly database",
    "sqlite_master",
    "pragma ",
    // RU Zadar's database file and tables
    "wb_dudov_db",
    "buyers_scores",
    "goods_in_pick_dudov",
    "goods_not_in_pickpoint",
    "goods_on_way",
    // the program's own Russian storage messages
    "база данных",
    "локальной базе",
    "ошибка чтения базы",
    "таблица не найдена",
    "не найден столбец",
}};

const QRegularExpression& absolute_path_pattern() {
  // A drive path (a web address matches too: its scheme ends in a letter, a colon and a slash),
  // a file URL, or a path under one of the usual Unix roots.
  static const QRegularExpression pattern(QStringLiteral(R"([a-z]:[\\/].|file:\S|/(?:home|users|mnt|var|tmp)/.)"),
                                          QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

}  // namespace

QString safe_user_text(const QString& value, const QString& fallback) {
  const QString text = value.trimmed();
  if (text.isEmpty()) return QString();
  if (absolute_path_pattern().match(text).hasMatch()) return fallback;
  const QString folded = text.toCaseFolded();
  for (const char* marker : kInternalMarkers) {
    if (folded.contains(QString::fromUtf8(marker))) return fallback;
  }
  return text;
}

QString safe_user_text(const QVariant& value, const QString& fallback) {
  if (!value.isValid() || value.isNull()) return QString();
  return safe_user_text(value.toString(), fallback);
}

}  // namespace velkano::ui
