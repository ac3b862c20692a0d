#pragma once

namespace zelk::desktop {

class CommandTable;

// squad_budget_preflight (one of the squad commands, registered on its own).
void register_budget_commands(CommandTable& table);

}  // namespace zelk::desktop
