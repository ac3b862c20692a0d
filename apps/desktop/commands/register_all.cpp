/*
 * Gathers the command groups into one CommandTable. Each group keeps its handlers private to its
 * own source and offers a single register function, so this is the one place that has to know them
 * all.
 */
#include "commands/register_all.hpp"

#include "ipc/command_table.hpp"

// One include and one call per command group.
#include "commands/agents.hpp"
#include "commands/air_gapped.hpp"
#include "commands/api_keys.hpp"
#include "commands/budget.hpp"
#include "commands/byok.hpp"
#include "commands/cloud_sync.hpp"
#include "commands/conflict.hpp"
#include "commands/cost.hpp"
#include "commands/diff.hpp"
#include "commands/git.hpp"
#include "commands/hooks.hpp"
#include "commands/project.hpp"
#include "commands/quick_mode.hpp"
#include "commands/settings.hpp"
#include "commands/squad.hpp"
#include "commands/task.hpp"
#include "commands/telemetry.hpp"
#include "commands/template.hpp"

namespace zelk::desktop {

// All groups add to the same table, so command names have to be distinct across groups, not just
// within one. A new group needs its call here as well as its include; with the include alone it
// compiles, but its commands are not added by this function.
void register_all_commands(CommandTable& table) {
  register_settings_commands(table);
  register_air_gapped_commands(table);
  register_agents_commands(table);
  register_conflict_commands(table);
  register_cost_commands(table);
  register_diff_commands(table);
  register_telemetry_commands(table);
  register_byok_commands(table);
  register_api_keys_commands(table);
  register_project_commands(table);
  register_quick_mode_commands(table);
  register_squad_commands(table);
  register_budget_commands(table);
  register_task_commands(table);
  register_git_commands(table);
  register_template_commands(table);
  register_hooks_commands(table);
  register_cloud_sync_commands(table);
}

}  // namespace zelk::desktop
