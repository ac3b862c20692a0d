#pragma once

namespace zelk::desktop {

class CommandTable;

// The task commands: task_dispose and the task controls (task_cancel, task_pause,
// task_resume, task_set_column) and task_attach_stream.
void register_task_commands(CommandTable& table);

}  // namespace zelk::desktop
