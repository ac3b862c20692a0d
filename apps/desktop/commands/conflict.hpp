#pragma once

namespace zelk::desktop {

class CommandTable;

// conflict_predict.
void register_conflict_commands(CommandTable& table);

}  // namespace zelk::desktop
