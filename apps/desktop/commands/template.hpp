#pragma once

namespace zelk::desktop {

class CommandTable;

// template_create, template_list, template_instantiate, template_delete.
void register_template_commands(CommandTable& table);

}  // namespace zelk::desktop
