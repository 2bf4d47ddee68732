#pragma once

#include "app/data/loader/frame.h"

// The three sections of the table loader; each may throw, and load_table_data turns what it
// throws into a status payload.
namespace velkano::data::loader {

LoadedTable load_warehouse(const LoadContext& ctx);
LoadedTable load_on_way(const LoadContext& ctx);
LoadedTable load_issued(const LoadContext& ctx);

// "Оплачено" for 1, yes, paid, true, оплачено (any case, blanks around) and any non-zero number;
// otherwise "Оплата при получении".
QString format_paid_status(const SqlValue& value);

}  // namespace velkano::data::loader
