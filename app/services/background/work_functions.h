#pragma once

#include "app/services/background/work_future.h"

#include <QStringList>

#include <vector>

namespace velkano::platform {
class PrintSpooler;
}

// The work functions of the worker-process pool. Each takes and returns plain values only and
// touches no widget; the *_item functions make the work item that runs it in a pool.
namespace velkano::background {

struct WorkFunction;

inline constexpr char WARM_PROCESS[] = "warm_process";
inline constexpr char QUERY_PRINTER_NAMES[] = "query_printer_names";

// Does nothing and answers true; submitted once to a new pool so that a worker process starts
// before the first real work arrives.
bool warm_process();
WorkItem warm_process_item();

// The names of the local printers and printer connections: trimmed, blank ones dropped, each
// name once in the spooler's order. Failures of the spooler pass on (platform::SpoolerError).
// Asking the spooler can block for a long time, so this runs in a worker process.
QStringList query_printer_names();
QStringList query_printer_names(platform::PrintSpooler& spooler);
WorkItem query_printer_names_item();

// The functions above as the registry knows them.
std::vector<WorkFunction> builtin_work_functions();

}  // namespace velkano::background
