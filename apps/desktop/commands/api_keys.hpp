#pragma once

namespace zelk::desktop {

class CommandTable;

// api_keys_list, api_keys_create, api_keys_revoke: the organisation's API keys
// on the cloud service, signed in with the cloud session token.
void register_api_keys_commands(CommandTable& table);

}  // namespace zelk::desktop
