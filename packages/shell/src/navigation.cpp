/*
 * Decides whether a requested address loads in the view, goes to the system browser or is refused.
 * NavigationPolicy::decide checks the length first, then compares the address's origin with the
 * permitted ones, and consults the open rule only for new windows. That rule comes from
 * configuration, either the built-in prefix check or an RE2 pattern.
 */
#include "navigation.hpp"

#include "zelk/shell/origin.hpp"

#include <glib.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>

namespace zelk::shell::detail {
namespace {

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ without a regex engine.
bool default_rule_accepts(std::string_view uri) {
  static constexpr std::array<std::string_view, 4> kPrefixes = {"mailto:", "tel:", "http://", "https://"};
  for (auto prefix : kPrefixes) {
    if (!uri.starts_with(prefix)) continue;
    // A word character after the scheme, then at least one more character.
    if (uri.size() >= prefix.size() + 2 && word_char(uri[prefix.size()])) return true;
  }
  return false;
}

}  // namespace

std::optional<OpenRule> OpenRule::pattern(const std::string& regex) {
  RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_shared<const RE2>(regex, options);
  if (!re->ok()) return std::nullopt;
  return OpenRule(std::move(re));
}

bool OpenRule::accepts(std::string_view uri) const {
  if (!re_) return default_rule_accepts(uri);
  // A partial match may sit anywhere in the address, so a pattern that must cover all of it needs
  // ^ and $.
  return RE2::PartialMatch(uri, *re_);
}

NavigationVerdict NavigationPolicy::decide(std::string_view uri, bool new_window) const {
  if (uri.size() > kMaxOpenAddress) {
    g_warning("zelk shell: refused a navigation to an address of %zu characters (the limit is %zu)", uri.size(),
              kMaxOpenAddress);
    return NavigationVerdict::Refuse;
  }
  const std::string origin = origin_of(uri);
  // An address without `://` has an empty origin and never counts as our own.
  const bool own = !origin.empty() && std::find(origins.begin(), origins.end(), origin) != origins.end();
  if (!new_window) return own ? NavigationVerdict::Allow : NavigationVerdict::Refuse;
  // The scheme is tested apart from the rule because the rule may also accept others, such as
  // `mailto:` or `tel:`.
  const bool web = origin.starts_with("http://") || origin.starts_with("https://");
  if (web && open_rule && open_rule->accepts(uri)) return NavigationVerdict::OpenExternally;
  return NavigationVerdict::Refuse;
}

std::optional<OpenRule> open_rule_from_config(const nlohmann::json& shell_plugin_config) {
  if (!shell_plugin_config.is_object()) return std::nullopt;
  auto it = shell_plugin_config.find("open");
  if (it == shell_plugin_config.end()) return std::nullopt;
  if (it->is_boolean() && it->get<bool>()) return OpenRule::default_rule();
  if (it->is_string()) return OpenRule::pattern(it->get<std::string>());
  return std::nullopt;
}

}  // namespace zelk::shell::detail
