#pragma once

namespace zelk::desktop {

class CommandTable;

// Registers every command group of the desktop.
void register_all_commands(CommandTable& table);

}  // namespace zelk::desktop
