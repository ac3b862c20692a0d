#include "cloud_sync/cloud_api.hpp"

#include <cstdlib>

#include "cloud_sync/session_token.hpp"

namespace zelk::desktop::cloud_sync {

std::string cloud_api_base() {
  const char* v = std::getenv("ZELK_CLOUD_API_URL");
  if (v != nullptr && valid_utf8(v)) return v;
  return kDefaultCloudApiUrl;
}

}  // namespace zelk::desktop::cloud_sync
