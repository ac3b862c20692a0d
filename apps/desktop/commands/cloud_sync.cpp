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

// Asks for a pass and answers at once. The pass runs on the background pool, not
// on a command thread, and one at a time: asked for while one runs, it follows
// that one. It records its outcome in the status like the loop's passes do.
// While the service's wait after a 429 or 503 runs, no pass starts and the answer
// says when the next try is: {"next_try_ms": …}.
CommandOutcome cloud_sync_force_now(AppState& state, const Args&) {
  auto wait = cloud_sync::current_engine(state)->request_pass(state.runtime->background(), state.events);
  if (!wait) return nullptr;
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  answer["next_try_ms"] = *wait;
  return answer;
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
