#pragma once

namespace zelk::desktop {

class CommandTable;

// cloud_sync_status, cloud_sync_force_now, cloud_sync_outbox_size.
void register_cloud_sync_commands(CommandTable& table);

}  // namespace zelk::desktop
