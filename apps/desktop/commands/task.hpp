#pragma once

namespace zelk::desktop {

class CommandTable;

// The task commands: task_dispose. The task controls join this group.
void register_task_commands(CommandTable& table);

}  // namespace zelk::desktop
