#pragma once

namespace zelk::desktop {

class CommandTable;

// squad_create, squad_launch, squad_get, squad_list.
void register_squad_commands(CommandTable& table);

}  // namespace zelk::desktop
