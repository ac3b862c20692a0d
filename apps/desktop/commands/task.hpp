#pragma once

namespace zelk::desktop {

class CommandTable;

// The task commands: task_dispose and the task controls (task_cancel, task_pause,
// task_resume, task_set_column).
void register_task_commands(CommandTable& table);

}  // namespace zelk::desktop
