/*
 * Turns two environment variables into process-wide settings, each cached behind its own
 * once_flag. The accessors wrap pure parsers, so a change to the environment after the first
 * reading has no effect. call_once makes concurrent first callers wait for the finished value,
 * which lets later reads go without a lock.
 */
#include "state/air_gapped.hpp"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

namespace zelk::desktop {

namespace {
std::once_flag g_flag_once;
bool g_air_gapped = false;
std::once_flag g_hosts_once;
std::vector<std::string> g_hosts;
}  // namespace

bool air_gapped_from_env_value(const char* value) { return value && std::strcmp(value, "true") == 0; }

std::vector<std::string> allowed_hosts_from_env_value(const char* value) {
  std::vector<std::string> out;
  if (!value || !*value) return out;
  std::string_view rest(value);
  while (true) {
    const auto comma = rest.find(',');
    // Without a further comma, substr(0, npos) takes the whole remainder.
    out.emplace_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

void air_gapped_flag_init() {
  std::call_once(g_flag_once, [] { g_air_gapped = air_gapped_from_env_value(std::getenv("ZELK_AIR_GAPPED")); });
}

bool air_gapped_active() {
  air_gapped_flag_init();
  return g_air_gapped;
}

const std::vector<std::string>& air_gapped_allowed_hosts() {
  std::call_once(g_hosts_once, [] { g_hosts = allowed_hosts_from_env_value(std::getenv("ZELK_ALLOWED_HOSTS")); });
  return g_hosts;
}

}  // namespace zelk::desktop
