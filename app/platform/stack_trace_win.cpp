#include "app/platform/stack_trace.h"

namespace velkano::platform {

std::string capture_stack_trace() { return {}; }

std::optional<ThrowSite> throw_site(const void*) { return std::nullopt; }

}  // namespace velkano::platform
