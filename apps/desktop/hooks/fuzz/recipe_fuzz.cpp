// Hook recipes as a project or a template stores them: any text is refused with a
// reason or read as recipes, only JSON text is read, and recipes written back (object
// and array forms) read as the same recipes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "hooks/recipe.hpp"
#include "zelk/core/strict_json.hpp"
#include "zelk/testing/fuzz_check.hpp"

namespace {

using zelk::desktop::hooks::FailDisposition;
using zelk::desktop::hooks::HookRecipe;

using zelk::testing::fuzz::check;

bool same(const std::vector<HookRecipe>& a, const std::vector<HookRecipe>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].command != b[i].command || a[i].timeout_seconds != b[i].timeout_seconds ||
        a[i].fail_disposition != b[i].fail_disposition) {
      return false;
    }
  }
  return true;
}

std::string write(const std::vector<HookRecipe>& recipes, bool as_arrays) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& r : recipes) {
    const char* disposition = r.fail_disposition == FailDisposition::BlockMerge ? "block_merge" : "warn_only";
    if (as_arrays) {
      out.push_back({r.name, r.command, r.timeout_seconds, disposition});
    } else {
      out.push_back({{"name", r.name},
                     {"command", r.command},
                     {"timeoutSeconds", r.timeout_seconds},
                     {"failDisposition", disposition}});
    }
  }
  return out.dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto recipes = zelk::desktop::hooks::parse_hook_recipes(text);
  if (!recipes) {
    check(!recipes.error().empty());
    return 0;
  }
  check(zelk::core::parse_strict_json(text, SIZE_MAX).has_value());
  for (bool as_arrays : {false, true}) {
    const auto again = zelk::desktop::hooks::parse_hook_recipes(write(*recipes, as_arrays));
    check(again && same(*again, *recipes));
  }
  return 0;
}
