#include "navigation.hpp"

#include "zelk/shell/origin.hpp"

#include <algorithm>

namespace zelk::shell::detail {

NavigationVerdict NavigationPolicy::decide(std::string_view uri, bool new_window) const {
  const std::string origin = origin_of(uri);
  const bool own = !origin.empty() && std::find(origins.begin(), origins.end(), origin) != origins.end();
  if (!new_window) return own ? NavigationVerdict::Allow : NavigationVerdict::Refuse;
  const bool web = origin.starts_with("http://") || origin.starts_with("https://");
  if (web && open_rule && std::regex_search(std::string(uri), *open_rule)) return NavigationVerdict::OpenExternally;
  return NavigationVerdict::Refuse;
}

std::optional<std::regex> open_rule_from_config(const nlohmann::json& shell_plugin_config) {
  if (!shell_plugin_config.is_object()) return std::nullopt;
  auto it = shell_plugin_config.find("open");
  if (it == shell_plugin_config.end()) return std::nullopt;
  try {
    if (it->is_boolean() && it->get<bool>()) return std::regex(kDefaultOpenRule);
    if (it->is_string()) return std::regex(it->get<std::string>());
  } catch (const std::regex_error&) {
  }
  return std::nullopt;
}

}  // namespace zelk::shell::detail
