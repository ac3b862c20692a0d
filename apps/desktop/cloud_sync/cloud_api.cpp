/*
 * Takes the base address of the sync requests from the environment and recognises the built-in one
 * by its text alone, so a variable set to that same text is refused too.
 */
#include "cloud_sync/cloud_api.hpp"

#include <cstdlib>

#include "cloud_sync/session_token.hpp"

namespace zelk::desktop::cloud_sync {

std::string cloud_api_base() {
  const char* v = std::getenv("ZELK_CLOUD_API_URL");
  if (v != nullptr && valid_utf8(v)) return v;
  return kDefaultCloudApiUrl;
}

std::optional<std::string> unconfigured_cloud_api(std::string_view base) {
  if (base != kDefaultCloudApiUrl) return std::nullopt;
  return std::string("no cloud API address is configured: set ZELK_CLOUD_API_URL to the cloud service's URL");
}

}  // namespace zelk::desktop::cloud_sync
