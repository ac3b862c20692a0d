#pragma once

namespace zelk::desktop {

class CommandTable;

// cost_rollup, cost_export_csv.
void register_cost_commands(CommandTable& table);

}  // namespace zelk::desktop
