#pragma once

#include "app/data/loader/payload.h"

#include <QDateTime>
#include <QString>

// The table loader: turns the RU Zadar database into the rows of the three table sections. It
// reads only through the read-only opener, looks every table and column up in the cached schema
// (so several RU Zadar schema versions load), binds every value as a parameter and never sends
// more than 800 client ids in one statement. Runs in a worker process; keeps no state.
namespace velkano::data {

// `table` is a section key (ACTION_WAREHOUSE_BUYERS, GOODS_ON_WAY, GOODS_NOT_IN_PICKPOINT);
// `db_uri` the read-only address of the active database when the request was made. Never
// throws: a failure is a payload of kind LoadFailure ("Ошибка загрузки" with the failure's own
// message; when RU Zadar only held the file at that moment, `transient`, saying in the program's
// words that RU Zadar is writing). `now` dates the 14-day cut-offs (default: the current time).
LoadedTable load_table_data(const QString& table, const QString& db_uri, const QDateTime& now = {});

}  // namespace velkano::data
