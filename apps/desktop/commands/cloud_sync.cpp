#include "commands/cloud_sync.hpp"

#include "cloud_sync/engine.hpp"
#include "cloud_sync/outbox.hpp"
#include "cloud_sync/setup.hpp"
#include "ipc/command_table.hpp"
#include "state/app_state.hpp"
#include "state/runtime.hpp"

namespace zelk::desktop {
namespace {

CommandOutcome cloud_sync_status(AppState& state, const Args&) {
  return cloud_sync::current_engine(state)->status().to_json();
}

// Starts one pass of its own and answers at once; the pass records its outcome
// in the status like the loop's passes do.
CommandOutcome cloud_sync_force_now(AppState& state, const Args&) {
  auto engine = cloud_sync::current_engine(state);
  auto events = state.events;
  state.runtime->spawn([engine = std::move(engine), events = std::move(events)] { engine->pass(*events); });
  return nullptr;
}

CommandOutcome cloud_sync_outbox_size(AppState& state, const Args&) {
  auto count = cloud_sync::pending_count(*state.db);
  if (!count) return std::unexpected(CommandError::db(count.error()));
  return *count;
}

}  // namespace

void register_cloud_sync_commands(CommandTable& table) {
  table.add("cloud_sync_status", cloud_sync_status);
  table.add("cloud_sync_force_now", cloud_sync_force_now);
  table.add("cloud_sync_outbox_size", cloud_sync_outbox_size);
}

}  // namespace zelk::desktop
