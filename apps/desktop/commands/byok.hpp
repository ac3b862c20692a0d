#pragma once

namespace zelk::desktop {

class CommandTable;

// byok_set_key, byok_test_connection, byok_list_providers, byok_remove_key.
void register_byok_commands(CommandTable& table);

}  // namespace zelk::desktop
