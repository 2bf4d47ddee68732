#pragma once

#include "app/data/stats/stats_queries.h"
#include "app/services/background/work_future.h"

#include <vector>

// The statistics queries as pool work: the active database's address in, the typed answer out
// (a PvzStatsResult or a std::vector<DeliveryDayRow> in the finished future).
namespace velkano::background {

struct WorkFunction;

inline constexpr char QUERY_PVZ_STATS[] = "_query_pvz_stats_in_worker";
inline constexpr char QUERY_DELIVERY_ANALYTICS[] = "_query_delivery_analytics_in_worker";

WorkItem pvz_stats_item(const QString& db_uri);
WorkItem delivery_analytics_item(const QString& db_uri);

std::vector<WorkFunction> stats_work_functions();

}  // namespace velkano::background
