/*
 * Reads the JSON arguments of one plugin command and hands out typed values, or an error text
 * naming the key and the command. parse comes first: it keeps the command name, the parsed object
 * and the set of repeated keys. The typed readers then go through find, which refuses a repeated
 * key before looking the member up, and check the JSON type before converting. Failures come back
 * as std::unexpected strings, and reading changes nothing.
 */
#include "plugins/plugin_args.hpp"

#include "zelk/core/strict_json.hpp"

#include <fmt/format.h>

namespace zelk::shell::detail {

using ojson = nlohmann::ordered_json;

std::string describe_json(const ojson& v) {
  switch (v.type()) {
    case ojson::value_t::null: return "null";
    case ojson::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case ojson::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case ojson::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case ojson::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    // dump adds the quotes and escapes; the replace handler substitutes invalid UTF-8, where the
    // default handler would throw.
    case ojson::value_t::string: return fmt::format("string {}", v.dump(-1, ' ', false, ojson::error_handler_t::replace));
    case ojson::value_t::array: return "sequence";
    case ojson::value_t::object: return "map";
    case ojson::value_t::binary: return "bytes";
    case ojson::value_t::discarded: return "nothing";
  }
  return "value";
}

namespace {
std::string invalid_type(const ojson& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json(v), expected);
}
}  // namespace

std::expected<PluginArgs, std::string> PluginArgs::parse(std::string_view command, std::string_view json_text) {
  auto parsed = core::parse_strict_json(json_text);
  if (!parsed) return std::unexpected(fmt::format("invalid args for command `{}`: {}", command, parsed.error()));
  // An array or a bare number is well-formed JSON but has no members to look up, so it stops here
  // and the readers can rely on value_ being an object.
  if (!parsed->value.is_object()) {
    return std::unexpected(fmt::format("invalid args for command `{}`: the arguments must be a JSON object", command));
  }
  PluginArgs args;
  args.command_ = std::string(command);
  args.value_ = std::move(parsed->value);
  args.repeated_ = std::move(parsed->repeated);
  return args;
}

std::string PluginArgs::refusal(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

// Gives an error for a repeated key, nullptr for an absent one, otherwise a pointer into value_
// that must not outlive this object. A null member counts as found; the caller decides what it
// means.
std::expected<const ojson*, std::string> PluginArgs::find(std::string_view key) const {
  if (repeated_.contains(core::json_pointer_step(key))) {
    return std::unexpected(refusal(key, fmt::format("duplicate field `{}`", key)));
  }
  auto it = value_.find(std::string(key));
  return it == value_.end() ? nullptr : &*it;
}

// Builds on optional_text, so an explicit null counts as missing here and gets the "missing
// required key" refusal.
std::expected<std::string, std::string> PluginArgs::text(std::string_view key) const {
  auto v = optional_text(key);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::unexpected(refusal(key, fmt::format("command {} missing required key {}", command_, key)));
  return **v;
}

std::expected<std::optional<std::string>, std::string> PluginArgs::optional_text(std::string_view key) const {
  auto v = find(key);
  if (!v) return std::unexpected(v.error());
  if (!*v || (*v)->is_null()) return std::nullopt;
  if (!(*v)->is_string()) return std::unexpected(refusal(key, invalid_type(**v, "a string")));
  return (*v)->get<std::string>();
}

std::expected<std::optional<double>, std::string> PluginArgs::optional_number(std::string_view key) const {
  auto v = find(key);
  if (!v) return std::unexpected(v.error());
  if (!*v || (*v)->is_null()) return std::nullopt;
  // Integers pass as well and are converted, so `5` is read as 5.0.
  if (!(*v)->is_number()) return std::unexpected(refusal(key, invalid_type(**v, "f64")));
  return (*v)->get<double>();
}

std::expected<std::uint32_t, std::string> PluginArgs::u32(std::string_view key) const {
  auto v = find(key);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::unexpected(refusal(key, fmt::format("command {} missing required key {}", command_, key)));
  const ojson& j = **v;
  // is_number_integer is also true for unsigned numbers, so this test has to come first.
  // 4294967295 passes, 4294967296 is out of range, -1 falls to the next branch, and 7.0 or null
  // ends as an invalid type.
  if (j.is_number_unsigned()) {
    if (j.get<std::uint64_t>() > UINT32_MAX) {
      return std::unexpected(refusal(key, fmt::format("invalid value: integer `{}`, expected u32", j.get<std::uint64_t>())));
    }
    return static_cast<std::uint32_t>(j.get<std::uint64_t>());
  }
  if (j.is_number_integer()) {
    return std::unexpected(refusal(key, fmt::format("invalid value: integer `{}`, expected u32", j.get<std::int64_t>())));
  }
  return std::unexpected(refusal(key, invalid_type(j, "u32")));
}

std::expected<std::vector<std::string>, std::string> PluginArgs::texts(std::string_view key) const {
  auto v = find(key);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::unexpected(refusal(key, fmt::format("command {} missing required key {}", command_, key)));
  if (!(*v)->is_array()) return std::unexpected(refusal(key, invalid_type(**v, "a sequence")));
  std::vector<std::string> out;
  // The first item that is not a string refuses the whole list; an empty array gives an empty
  // vector.
  for (const auto& item : **v) {
    if (!item.is_string()) return std::unexpected(refusal(key, invalid_type(item, "a string")));
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Absent or null, for `options` or for the member, means no value. Refusals carry `options` as
// their key, not the member's name.
std::expected<std::optional<std::string>, std::string> PluginArgs::option_text(std::string_view key) const {
  auto options = find("options");
  if (!options) return std::unexpected(options.error());
  if (!*options || (*options)->is_null()) return std::nullopt;
  if (!(*options)->is_object()) return std::unexpected(refusal("options", invalid_type(**options, "struct options")));
  // Repeats inside `options` are looked up under the two steps joined, which find does not cover.
  const std::string pointer = core::json_pointer_step("options") + core::json_pointer_step(key);
  if (repeated_.contains(pointer)) return std::unexpected(refusal("options", fmt::format("duplicate field `{}`", key)));
  auto it = (*options)->find(std::string(key));
  if (it == (*options)->end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return std::unexpected(refusal("options", invalid_type(*it, "a string")));
  return it->get<std::string>();
}

}  // namespace zelk::shell::detail
