#include "hooks/recipe.hpp"

#include <limits>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zelk::desktop::hooks {
namespace {

using nlohmann::json;

constexpr const char* kFields[] = {"name", "command", "timeoutSeconds", "failDisposition"};

std::expected<std::string, std::string> text_of(const json& v, std::string_view key, size_t index) {
  if (!v.is_string()) return std::unexpected(fmt::format("recipe {}: `{}` must be a string", index, key));
  return v.get<std::string>();
}

std::expected<HookRecipe, std::string> recipe_from(const std::vector<const json*>& v, size_t index) {
  HookRecipe r;
  auto name = text_of(*v[0], kFields[0], index);
  if (!name) return std::unexpected(name.error());
  auto command = text_of(*v[1], kFields[1], index);
  if (!command) return std::unexpected(command.error());
  const json& t = *v[2];
  if (!t.is_number_integer() || (t.is_number_unsigned() ? t.get<uint64_t>() > std::numeric_limits<uint32_t>::max()
                                                        : t.get<int64_t>() < 0 ||
                                                              t.get<int64_t>() > std::numeric_limits<uint32_t>::max())) {
    return std::unexpected(
        fmt::format("recipe {}: `timeoutSeconds` must be a whole number from 0 to 4294967295", index));
  }
  const json& d = *v[3];
  if (d == "block_merge") {
    r.fail_disposition = FailDisposition::BlockMerge;
  } else if (d == "warn_only") {
    r.fail_disposition = FailDisposition::WarnOnly;
  } else {
    return std::unexpected(
        fmt::format("recipe {}: `failDisposition` must be one of `block_merge`, `warn_only`", index));
  }
  r.name = std::move(*name);
  r.command = std::move(*command);
  r.timeout_seconds = static_cast<uint32_t>(t.get<uint64_t>());
  return r;
}

}  // namespace

std::expected<std::vector<HookRecipe>, std::string> parse_hook_recipes(std::string_view json_text) {
  // The reader takes a NUL byte for the end of input and would accept whatever follows it.
  if (const auto nul = json_text.find('\0'); nul != std::string_view::npos) {
    return std::unexpected(fmt::format("NUL byte at offset {}", nul));
  }
  // The plain reader keeps the last of two equal keys; a repeated key must be refused.
  std::vector<std::set<std::string>> open_objects;
  std::string duplicate;
  json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      open_objects.emplace_back();
    } else if (event == json::parse_event_t::object_end) {
      if (!open_objects.empty()) open_objects.pop_back();
    } else if (event == json::parse_event_t::key && !open_objects.empty()) {
      const auto key = parsed.get<std::string>();
      if (!open_objects.back().insert(key).second && duplicate.empty()) duplicate = key;
    }
    return true;
  };
  json doc;
  try {
    doc = json::parse(json_text, watch);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!duplicate.empty()) return std::unexpected(fmt::format("duplicate field `{}`", duplicate));
  if (!doc.is_array()) return std::unexpected(std::string("expected a JSON array of hook recipes"));

  std::vector<HookRecipe> out;
  for (size_t i = 0; i < doc.size(); ++i) {
    const json& item = doc[i];
    std::vector<const json*> values;
    if (item.is_object()) {
      for (const char* f : kFields) {
        auto it = item.find(f);
        if (it == item.end()) return std::unexpected(fmt::format("recipe {}: missing field `{}`", i, f));
        values.push_back(&*it);
      }
    } else if (item.is_array()) {
      if (item.size() != 4) return std::unexpected(fmt::format("recipe {}: expected an array of 4 elements", i));
      for (const auto& v : item) values.push_back(&v);
    } else {
      return std::unexpected(fmt::format("recipe {}: expected an object", i));
    }
    auto r = recipe_from(values, i);
    if (!r) return std::unexpected(r.error());
    out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace zelk::desktop::hooks
