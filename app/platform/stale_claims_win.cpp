#include "app/platform/stale_claims.h"

namespace velkano::platform {

int remove_stale_claim_segments(unsigned char) { return 0; }

}  // namespace velkano::platform
