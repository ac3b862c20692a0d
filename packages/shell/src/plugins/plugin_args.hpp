#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zelk::shell::detail {

// The arguments of one plugin command, read with the desktop commands' strict reader
// (repeated keys and deep nesting refused) and refused with the same texts:
// "invalid args `{key}` for command `{command}`: {reason}".
class PluginArgs {
 public:
  static std::expected<PluginArgs, std::string> parse(std::string_view command, std::string_view json_text);

  std::expected<std::string, std::string> text(std::string_view key) const;
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
  std::expected<std::optional<double>, std::string> optional_number(std::string_view key) const;
  std::expected<std::uint32_t, std::string> u32(std::string_view key) const;
  std::expected<std::vector<std::string>, std::string> texts(std::string_view key) const;
  // A member of the optional object `options` ({} when absent).
  std::expected<std::optional<std::string>, std::string> option_text(std::string_view key) const;

  std::string refusal(std::string_view key, std::string_view reason) const;

 private:
  // The member, none when absent; an error when repeated.
  std::expected<const nlohmann::ordered_json*, std::string> find(std::string_view key) const;

  std::string command_;
  nlohmann::ordered_json value_;
  std::set<std::string> repeated_;
};

// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map"
std::string describe_json(const nlohmann::ordered_json& v);

}  // namespace zelk::shell::detail
