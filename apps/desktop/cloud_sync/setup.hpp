#pragma once

#include <memory>

namespace zelk::desktop {
struct AppState;
}

namespace zelk::desktop::cloud_sync {

class SyncEngine;

// Start-up of the cloud sync: unless ZELK_SANDBOX_MODE is exactly "1", builds
// the engine, puts it into the state's sync-engine slot and starts its 60 s loop
// on the runtime's background pool. Returns the engine (null in sandbox mode).
std::shared_ptr<SyncEngine> start_cloud_sync(AppState& state);

// At quit, before the runtime shuts down: ends the loop and the requests in
// flight so that shutting down does not wait for them.
void stop_cloud_sync(AppState& state);

// ZELK_SANDBOX_MODE is exactly "1".
bool sandbox_mode();

// The slot's engine, or a fresh one (not stored) when the slot is empty.
std::shared_ptr<SyncEngine> current_engine(AppState& state);

}  // namespace zelk::desktop::cloud_sync
