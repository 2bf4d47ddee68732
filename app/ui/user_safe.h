#pragma once

#include <QString>
#include <QVariant>

// The one filter in front of the alert card and the toast: a message that shows a local path or
// the inner workings of the storage (the database engine, RU Zadar's table and file names) is
// replaced as a whole by a neutral sentence; any other message passes trimmed.
namespace velkano::ui {

inline constexpr char SAFE_USER_TEXT_FALLBACK[] = "Не удалось получить рабочие данные. Повторите действие.";

QString safe_user_text(const QString& value, const QString& fallback = QString::fromUtf8(SAFE_USER_TEXT_FALLBACK));
// Any value with a text form; no value (an invalid variant) counts as empty.
QString safe_user_text(const QVariant& value, const QString& fallback = QString::fromUtf8(SAFE_USER_TEXT_FALLBACK));

}  // namespace velkano::ui
