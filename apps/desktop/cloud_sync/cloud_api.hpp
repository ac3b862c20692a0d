#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelk::desktop::cloud_sync {

// Used when ZELK_CLOUD_API_URL is unset. A reserved name that never resolves, so
// the session token is never sent to a host nobody chose: calls made with it
// fail before sending, saying to set the variable.
inline constexpr const char* kDefaultCloudApiUrl = "https://api.zelk.invalid";

// ZELK_CLOUD_API_URL when set and valid UTF-8 (used as given, even empty),
// else the default. Requests that carry the session token refuse a plain
// http:// base unless its host is loopback (platform::http_send checks).
std::string cloud_api_base();

// The refusal for the built-in base ("... set ZELK_CLOUD_API_URL ..."), or none
// for a base someone configured.
std::optional<std::string> unconfigured_cloud_api(std::string_view base);

}  // namespace zelk::desktop::cloud_sync
