#pragma once

#include <QString>

// Texts the statistics pages share.
namespace velkano::stats {

// Whole roubles (an exact half to the even neighbour), a blank between thousands, " ₽"; a value
// that is no finite number shows "0 ₽".
QString stats_money_text(double value);
// "Обновлено: " and the local time now as DD.MM.YYYY HH:MM:SS.
QString updated_now_text();

}  // namespace velkano::stats
