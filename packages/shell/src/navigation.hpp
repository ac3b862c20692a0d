#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::shell::detail {

enum class NavigationVerdict { Allow, Refuse, OpenExternally };

// What the view does with a navigation: its own origins load in place; a new-window request
// (target "_blank", window.open) for an http(s) address that the open rule accepts goes to
// the system browser; everything else is refused, so the view never leaves the application
// and never opens a second view.
struct NavigationPolicy {
  std::vector<std::string> origins;
  std::optional<std::regex> open_rule;

  NavigationVerdict decide(std::string_view uri, bool new_window) const;
};

// The shell plugin's open rule from its configuration: true means the default pattern, a
// string is a pattern of its own, anything else disables opening.
std::optional<std::regex> open_rule_from_config(const nlohmann::json& shell_plugin_config);

inline constexpr const char* kDefaultOpenRule = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

}  // namespace zelk::shell::detail
