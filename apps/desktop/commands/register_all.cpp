#include "commands/register_all.hpp"

#include "ipc/command_table.hpp"

// One include and one call per command group.
#include "commands/air_gapped.hpp"
#include "commands/conflict.hpp"
#include "commands/diff.hpp"
#include "commands/settings.hpp"

namespace zelk::desktop {

void register_all_commands(CommandTable& table) {
  register_settings_commands(table);
  register_air_gapped_commands(table);
  register_conflict_commands(table);
  register_diff_commands(table);
}

}  // namespace zelk::desktop
