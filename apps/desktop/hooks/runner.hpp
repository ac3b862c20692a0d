#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/db_pool.hpp"
#include "ipc/command_error.hpp"

namespace zelk::desktop::hooks {

// The outcome of one recipe.
struct HookRunResult {
  std::string recipe_name;
  int32_t exit_code = -1;
  std::string stdout_tail;
  std::string stderr_tail;
  uint64_t duration_ms = 0;

  nlohmann::ordered_json to_json() const;  // camelCase keys, in field order
};

// Runs the recipes of the task's project in the task's worktree, one after
// another, journaling each outcome as a tool_call entry of the task.
std::expected<std::vector<HookRunResult>, CommandError> run_hooks(db::DbPool& pool, std::string_view task_id);

}  // namespace zelk::desktop::hooks
