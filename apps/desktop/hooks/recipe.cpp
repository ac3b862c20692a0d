#include "hooks/recipe.hpp"

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "zelk/core/strict_json.hpp"

namespace zelk::desktop::hooks {
namespace {

using json = nlohmann::ordered_json;

constexpr const char* kFields[] = {"name", "command", "timeoutSeconds", "failDisposition"};

// The key a JSON pointer ends in, its "~1" and "~0" read back as '/' and '~'.
std::string pointer_key(std::string_view pointer) {
  std::string key;
  for (size_t i = pointer.rfind('/') + 1; i < pointer.size(); ++i) {
    if (pointer[i] == '~' && i + 1 < pointer.size()) {
      key += pointer[++i] == '1' ? '/' : '~';
    } else {
      key += pointer[i];
    }
  }
  return key;
}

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
  // The strict reader: a NUL byte or a repeated key is refused, never let through.
  auto parsed = core::parse_strict_json(json_text);
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->repeated.empty()) {
    return std::unexpected(fmt::format("duplicate field `{}`", pointer_key(*parsed->repeated.begin())));
  }
  const json& doc = parsed->value;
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
