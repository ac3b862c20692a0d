#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace zelk::shell::detail {

enum class NavigationVerdict { Allow, Refuse, OpenExternally };

// Longest address the open rule looks at; a longer one is refused (and logged) unread.
inline constexpr std::size_t kMaxOpenAddress = 32 * 1024;

// Which addresses the shell plugin's open operation accepts. The default rule is a plain
// prefix check (a mail, telephone or web scheme followed by a word character and at least one
// more character); a configured pattern runs on RE2, whose matching time is linear and
// whose stack does not grow with the address.
class OpenRule {
 public:
  static OpenRule default_rule() { return OpenRule(nullptr); }
  // None when the pattern does not compile.
  static std::optional<OpenRule> pattern(const std::string& regex);

  bool accepts(std::string_view uri) const;

 private:
  explicit OpenRule(std::shared_ptr<const re2::RE2> re) : re_(std::move(re)) {}
  std::shared_ptr<const re2::RE2> re_;  // null: the default rule
};

// What the view does with a navigation: its own origins load in place; a new-window request
// (target "_blank", window.open) for an http(s) address that the open rule accepts goes to
// the system browser; everything else is refused, so the view never leaves the application
// and never opens a second view.
struct NavigationPolicy {
  std::vector<std::string> origins;
  std::optional<OpenRule> open_rule;

  NavigationVerdict decide(std::string_view uri, bool new_window) const;
};

// The shell plugin's open rule from its configuration: true means the default rule, a
// string is a pattern of its own, anything else disables opening.
std::optional<OpenRule> open_rule_from_config(const nlohmann::json& shell_plugin_config);

}  // namespace zelk::shell::detail
