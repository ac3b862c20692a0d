#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::desktop::hooks {

enum class FailDisposition { BlockMerge, WarnOnly };

// One post-completion hook of a project (its hooks_json) or of a template.
struct HookRecipe {
  std::string name;
  std::string command;
  uint32_t timeout_seconds = 0;  // as configured; clamped when run
  FailDisposition fail_disposition = FailDisposition::BlockMerge;
};

// A JSON array of recipes, each an object {name, command, timeoutSeconds,
// failDisposition} (other keys ignored, a repeated key refused) or a
// four-element array in that order. The error names what is wrong.
std::expected<std::vector<HookRecipe>, std::string> parse_hook_recipes(std::string_view json_text);

}  // namespace zelk::desktop::hooks
