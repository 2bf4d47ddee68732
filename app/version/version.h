#pragma once

// Release and protocol versions of this build.
namespace velkano::version {

// Three or four dot-separated numbers; compared by the update check.
inline constexpr char RELEASE_VERSION[] = "0.0.13";
// Sent to the maker's server in the "User-Agent" header.
inline constexpr char API_CLIENT_VERSION[] = "0.0.13";
// Value of the X-VLK-Protocol header.
inline constexpr int PROTOCOL_VERSION = 6;

}  // namespace velkano::version
