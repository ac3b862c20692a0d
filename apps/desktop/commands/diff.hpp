#pragma once

namespace zelk::desktop {

class CommandTable;

// diff_compute.
void register_diff_commands(CommandTable& table);

}  // namespace zelk::desktop
