/*
 * Pairs each statistics query with both halves of its trip through the pool. The run lambda
 * queries the database at the address in the first argument and encodes the rows as CBOR; the
 * decode lambda rebuilds the typed result from it. Item builders and registrations use the same
 * name constants, which is how a submitted item finds its function.
 */
#include "app/services/background/stats_work.h"

#include "app/services/background/work_registry.h"

#include <QCborArray>

#include <stdexcept>

namespace velkano::background {

namespace {

QString uri_argument(const QCborArray& args, const char* name) {
  // Arguments arrive as untyped CBOR, so their form is checked before any query runs. Extra
  // arguments are ignored.
  if (args.size() < 1 || !args.at(0).isString()) {
    throw std::invalid_argument(std::string(name) + ": the database address is needed");
  }
  return args.at(0).toString();
}

}  // namespace

WorkItem pvz_stats_item(const QString& db_uri) { return WorkItem{QString::fromLatin1(QUERY_PVZ_STATS), {db_uri}}; }

WorkItem delivery_analytics_item(const QString& db_uri) {
  return WorkItem{QString::fromLatin1(QUERY_DELIVERY_ANALYTICS), {db_uri}};
}

std::vector<WorkFunction> stats_work_functions() {
  std::vector<WorkFunction> functions;
  functions.push_back(
      WorkFunction{QString::fromLatin1(QUERY_PVZ_STATS),
                   [](const QCborArray& args) {
                     return data::stats::to_cbor(data::stats::query_pvz_stats(uri_argument(args, QUERY_PVZ_STATS)));
                   },
                   [](const QCborValue& result) -> std::any { return data::stats::pvz_stats_from_cbor(result); }});
  functions.push_back(
      WorkFunction{QString::fromLatin1(QUERY_DELIVERY_ANALYTICS),
                   [](const QCborArray& args) {
                     return data::stats::to_cbor(
                         data::stats::query_delivery_analytics(uri_argument(args, QUERY_DELIVERY_ANALYTICS)));
                   },
                   [](const QCborValue& result) -> std::any { return data::stats::delivery_rows_from_cbor(result); }});
  return functions;
}

}  // namespace velkano::background
