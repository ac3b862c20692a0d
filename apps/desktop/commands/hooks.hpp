/*
 * Declares the call that adds the hook command to a CommandTable.
 */
#pragma once

namespace zelk::desktop {

class CommandTable;

// hooks_run_post_completion.
void register_hooks_commands(CommandTable& table);

}  // namespace zelk::desktop
