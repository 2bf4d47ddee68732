#include "app/platform/stack_trace.h"

namespace velkano::platform {

std::string capture_stack_trace() { return {}; }

}  // namespace velkano::platform
