#pragma once

namespace zelk::desktop {

class CommandTable;

// air_gapped_is_active, air_gapped_allowed_hosts.
void register_air_gapped_commands(CommandTable& table);

}  // namespace zelk::desktop
