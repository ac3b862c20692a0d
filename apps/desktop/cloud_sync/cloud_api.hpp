#pragma once

#include <string>

namespace zelk::desktop::cloud_sync {

// The maker's cloud API when ZELK_CLOUD_API_URL does not say otherwise.
inline constexpr const char* kDefaultCloudApiUrl = "https://api.zelk.dev";

// ZELK_CLOUD_API_URL when set and valid UTF-8 (used as given, even empty),
// else the default. Requests that carry the session token refuse a plain
// http:// base unless its host is loopback (platform::http_send checks).
std::string cloud_api_base();

}  // namespace zelk::desktop::cloud_sync
