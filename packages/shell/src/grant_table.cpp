#include "zelk/shell/grant_table.hpp"

#include "zelk/core/glob.hpp"
#include "zelk/core/strict_json.hpp"

#include <fmt/format.h>

#include <set>

namespace zelk::shell {
namespace {

// The plain comparison comes first, so a pattern that does not compile as a glob still matches a
// label spelled exactly like it. An empty list matches nothing.
bool label_matches(const std::vector<std::string>& patterns, std::string_view label) {
  for (const auto& p : patterns) {
    if (p == label) return true;
    auto glob = core::GlobPattern::compile(p);
    if (glob && glob->matches(label)) return true;
  }
  return false;
}

// An entry with local set covers only calls from the application's own origin; one without it does
// not look at the origin.
bool entry_matches(const GrantEntry& e, std::string_view label, bool own_origin) {
  if (e.local && !own_origin) return false;
  return label_matches(e.windows, label);
}

}  // namespace

std::string acl_refusal(std::string_view command) { return fmt::format("Command {} not allowed by ACL", command); }

std::expected<void, std::string> GrantTable::check(std::string_view command, std::string_view window_label,
                                                   bool own_origin) const {
  // A matching denial returns before the grants are read, so no grant can override it.
  if (auto d = denied.find(command); d != denied.end()) {
    for (const auto& e : d->second) {
      if (entry_matches(e, window_label, own_origin)) return std::unexpected(acl_refusal(command));
    }
  }
  auto a = allowed.find(command);
  // A command with no entry is refused: being absent from the table means no.
  if (a == allowed.end()) return std::unexpected(acl_refusal(command));
  for (const auto& e : a->second) {
    if (entry_matches(e, window_label, own_origin)) return {};
  }
  return std::unexpected(acl_refusal(command));
}

std::expected<GrantTable, std::string> parse_capability(std::string_view json_text) {
  auto parsed = core::parse_outside_json_sorted(json_text);
  if (!parsed && !parsed.error().starts_with("[json.exception")) {
    return std::unexpected(fmt::format("the capability file is not valid JSON: {}", parsed.error()));
  }
  if (!parsed || !parsed->is_object()) return std::unexpected("the capability file is not a JSON object");
  const nlohmann::json& root = *parsed;
  static const std::set<std::string> known{"identifier", "description", "windows", "webviews", "local", "commands",
                                           "scopes"};
  for (auto it = root.begin(); it != root.end(); ++it) {
    if (!known.contains(it.key())) return std::unexpected(fmt::format("unknown key capability.{}", it.key()));
  }
  // Every key is type-checked before use: a wrong type is reported, never thrown.
  for (const char* key : {"identifier", "description"}) {
    if (auto it = root.find(key); it != root.end() && !it->is_string()) {
      return std::unexpected(fmt::format("capability.{} must be a string", key));
    }
  }
  GrantEntry entry;
  if (auto it = root.find("local"); it != root.end()) {
    if (!it->is_boolean()) return std::unexpected("capability.local must be true or false");
    entry.local = it->get<bool>();
  }
  auto windows = root.find("windows");
  if (windows == root.end() || !windows->is_array()) {
    return std::unexpected("capability.windows must be a list of window labels");
  }
  for (const auto& w : *windows) {
    if (!w.is_string()) return std::unexpected("capability.windows must be a list of window labels");
    entry.windows.push_back(w.get<std::string>());
  }
  if (auto webviews = root.find("webviews"); webviews != root.end()) {
    if (!webviews->is_array()) return std::unexpected("capability.webviews must be a list of labels");
    for (const auto& w : *webviews) {
      if (!w.is_string()) return std::unexpected("capability.webviews must be a list of labels");
      entry.webviews.push_back(w.get<std::string>());
    }
  }
  GrantTable table;
  const auto& commands = root.value("commands", nlohmann::json::object());
  if (!commands.is_object()) return std::unexpected("capability.commands must be an object");
  for (auto it = commands.begin(); it != commands.end(); ++it) {
    if (!it->is_array()) return std::unexpected(fmt::format("capability.commands.{} must be a list", it.key()));
    for (const auto& c : *it) {
      if (!c.is_string()) return std::unexpected(fmt::format("capability.commands.{} must be a list", it.key()));
      auto name = fmt::format("plugin:{}|{}", it.key(), c.get<std::string>());
      if (table.allowed.contains(name)) return std::unexpected(fmt::format("command {} is granted twice", name));
      table.allowed[name].push_back(entry);
    }
  }
  const auto& scopes = root.value("scopes", nlohmann::json::object());
  if (!scopes.is_object()) return std::unexpected("capability.scopes must be an object");
  for (auto it = scopes.begin(); it != scopes.end(); ++it) {
    ScopeValues values;
    for (auto [key, out] : {std::pair{"allow", &values.allow}, std::pair{"deny", &values.deny}}) {
      if (!it->is_object()) return std::unexpected(fmt::format("capability.scopes.{} must be an object", it.key()));
      if (!it->contains(key)) continue;
      const auto& list = (*it)[key];
      if (!list.is_array()) return std::unexpected(fmt::format("capability.scopes.{}.{} must be a list", it.key(), key));
      out->assign(list.begin(), list.end());
    }
    table.global_scopes[it.key()] = std::move(values);
  }
  return table;
}

}  // namespace zelk::shell
