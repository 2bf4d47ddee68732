#include "app/integrations/backend/pickpoint_id.h"

namespace velkano::backend {

// PENDING WIRING: the read-only database layer (open_readonly_db and the pickup-point reader of
// the live file) is not in this tree yet. Until it is, the live record counts as unreadable, so
// every request fails with the first 403 and sends nothing. Replace the body with
// get_pickpoint_info(get_db_uri(DB_PATH())) mapped to PickpointIdentity.
std::optional<PickpointIdentity> read_live_pickpoint() { return std::nullopt; }

}  // namespace velkano::backend
