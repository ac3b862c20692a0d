/*
 * Declares the hook that adds the agent installation check to a command table.
 */
#pragma once

namespace zelk::desktop {

class CommandTable;

// agent_check_all_installed.
void register_agents_commands(CommandTable& table);

}  // namespace zelk::desktop
