#pragma once

namespace zelk::desktop {

class CommandTable;

// quick_mode_check_command, quick_mode_list_undo_window, quick_mode_undo, quick_mode_toggle.
void register_quick_mode_commands(CommandTable& table);

}  // namespace zelk::desktop
