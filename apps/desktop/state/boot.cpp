/*
 * Builds the shared state in a fixed order: database path, pool, migrations, then the handles that
 * depend on the pool. Any database failure returns before an AppState exists, so callers never see
 * one on an unmigrated file.
 */
#include "state/boot.hpp"

#include <fmt/format.h>

#include "db/db_path.hpp"
#include "db/db_pool.hpp"
#include "db/migrator.hpp"
#include "state/runtime.hpp"

namespace zelk::desktop {

std::expected<std::shared_ptr<AppState>, BootError> boot_app_state(BootOptions options) {
  std::filesystem::path file;
  if (options.db_path) {
    file = *options.db_path;
  } else {
    auto p = db::prepare_default_db_path();
    if (!p) return std::unexpected(BootError{fmt::format("prepare database directory: {}", p.error())});
    file = *p;
  }

  auto pool = db::DbPool::open(file);
  if (!pool) return std::unexpected(BootError{fmt::format("open database at {}: {}", file.string(), pool.error().message)});
  {
    // The lease is confined to this block, so it is given up before the rest of start-up uses the
    // pool.
    auto lease = (*pool)->acquire();
    if (!lease) return std::unexpected(BootError{fmt::format("open database at {}: {}", file.string(), lease.error().message)});
    auto migrated = db::migrate((*lease)->raw(), db::embedded_migrations());
    if (!migrated) return std::unexpected(BootError{fmt::format("migrate database at {}: {}", file.string(), migrated.error())});
  }

  auto state = std::make_shared<AppState>();
  state->db = *pool;
  state->events = options.events ? options.events : std::make_shared<NullEventSink>();
  state->agents = options.make_agents ? options.make_agents() : nullptr;
  // Covers both a missing factory and one that returned null.
  if (!state->agents) state->agents = std::make_shared<AgentRegistry>();
  state->telemetry = options.make_telemetry ? options.make_telemetry(state->db) : nullptr;
  if (!state->telemetry) state->telemetry = std::make_shared<DiscardingTelemetry>();
  state->supervisor = std::make_shared<TaskSupervisor>();
  // The supervisor shares the state's own handles, so they are copied only after the fallbacks
  // above have replaced any null.
  state->supervisor->db = state->db;
  state->supervisor->agents = state->agents;
  state->supervisor->telemetry = state->telemetry;
  state->runtime = std::make_shared<Runtime>(options.command_threads);
  return state;
}

}  // namespace zelk::desktop
