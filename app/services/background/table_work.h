#pragma once

#include "app/data/table/table_payload.h"
#include "app/services/background/work_future.h"

// The table road as pool work: the request as a work item, and the shared payload that its
// finished future carries.
namespace velkano::background {

inline constexpr char COMPUTE_TABLE_PAYLOAD[] = "compute_table_payload";

using data::table::SharedTablePayload;
using data::table::TablePayload;
using data::table::TableRequest;

// The payload a finished compute_table_payload future carries; nullptr for a failed future.
SharedTablePayload table_payload_of(const WorkFuture& future);

WorkItem table_payload_item(const TableRequest& request);

}  // namespace velkano::background
