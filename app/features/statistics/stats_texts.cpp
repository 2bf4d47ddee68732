/*
 * Formats money and the current time for display; NaN and infinities become zero before the shared
 * money formatter gets them.
 */
#include "app/features/statistics/stats_texts.h"

#include "app/data/loader/text_rules.h"

#include <QDateTime>

#include <cmath>

namespace velkano::stats {

QString stats_money_text(double value) { return data::money_text(std::isfinite(value) ? value : 0.0); }

QString updated_now_text() {
  return QStringLiteral("Обновлено: ") + QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

}  // namespace velkano::stats
