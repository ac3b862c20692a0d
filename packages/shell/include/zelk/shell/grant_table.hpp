#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::shell {

// Who may call one plugin command.
struct GrantEntry {
  bool local = true;                 // pages of the application's own origin only
  std::vector<std::string> windows;  // window label patterns
  std::vector<std::string> webviews;
};

struct ScopeValues {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// The plugin commands the front end may call, resolved from the capability file at build
// time. Keys are full invoke names ("plugin:dialog|open").
struct GrantTable {
  std::map<std::string, std::vector<GrantEntry>, std::less<>> allowed;
  std::map<std::string, std::vector<GrantEntry>, std::less<>> denied;
  std::map<std::string, ScopeValues, std::less<>> command_scopes;
  std::map<std::string, ScopeValues, std::less<>> global_scopes;  // by plugin name

  // Whether a page in window `window_label`, of the own origin or not, may call `command`;
  // the refusal is "Command {command} not allowed by ACL".
  std::expected<void, std::string> check(std::string_view command, std::string_view window_label,
                                         bool own_origin) const;

  size_t size() const { return allowed.size(); }
};

// Builds the table from a capability file: {"windows": [...], "local": bool,
// "commands": {plugin: [command, ...]}, "scopes": {plugin: {"allow": [...], "deny": [...]}}}.
std::expected<GrantTable, std::string> parse_capability(std::string_view json_text);

std::string acl_refusal(std::string_view command);

}  // namespace zelk::shell
