#pragma once

namespace zelk::desktop {

class CommandTable;

// project_register, project_list, project_unregister,
// project_set_branch_protection_enabled, project_set_quick_mode.
void register_project_commands(CommandTable& table);

}  // namespace zelk::desktop
