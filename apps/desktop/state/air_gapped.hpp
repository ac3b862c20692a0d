#pragma once

#include <string>
#include <vector>

namespace zelk::desktop {

// Reads ZELK_AIR_GAPPED once for the process: on when it is exactly "true".
// Later calls (and air_gapped_active before any call) use the first reading.
void air_gapped_flag_init();
bool air_gapped_active();

// ZELK_ALLOWED_HOSTS split on ",", read once per run whatever the mode; an unset
// or empty variable gives no hosts.
const std::vector<std::string>& air_gapped_allowed_hosts();

// Pure forms, for tests.
bool air_gapped_from_env_value(const char* value);
std::vector<std::string> allowed_hosts_from_env_value(const char* value);

}  // namespace zelk::desktop
