/*
 * Exposes the post-completion hooks of one task as a page command. The handler decodes the task
 * id, runs the hooks against the app database and turns the results into a JSON array.
 */
#include "commands/hooks.hpp"

#include "hooks/runner.hpp"
#include "ipc/command_table.hpp"
#include "state/app_state.hpp"

namespace zelk::desktop {
namespace {

CommandOutcome hooks_run_post_completion(AppState& state, const Args& args) {
  auto task_id = args.get<std::string>("taskId");
  if (!task_id) return std::unexpected(task_id.error());
  auto results = hooks::run_hooks(*state.db, *task_id);
  if (!results) return std::unexpected(results.error());
  // Built as an explicit array, so a task with no hook results answers [] and not null.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& r : *results) out.push_back(r.to_json());
  return out;
}

}  // namespace

void register_hooks_commands(CommandTable& table) {
  table.add("hooks_run_post_completion", hooks_run_post_completion);
}

}  // namespace zelk::desktop
