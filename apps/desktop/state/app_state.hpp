#pragma once

#include <memory>
#include <string_view>

#include "state/agent_registry.hpp"
#include "state/event_sink.hpp"
#include "state/mcp_service.hpp"
#include "state/slot.hpp"
#include "state/task_supervisor.hpp"
#include "state/telemetry_sink.hpp"

namespace zelk::desktop {

namespace db {
class DbPool;
}
namespace cloud_sync {
// The periodic sync engine; defined by the cloud-sync subsystem.
class SyncEngine;
}  // namespace cloud_sync

class Runtime;

// The desktop's shared state, lent to every command. Every part is a shared
// handle, so jobs and loops may keep what they use.
struct AppState {
  std::shared_ptr<db::DbPool> db;
  // Never null: the discarding stub until (or unless) telemetry starts.
  std::shared_ptr<TelemetrySink> telemetry;
  std::shared_ptr<TaskSupervisor> supervisor;
  std::shared_ptr<const AgentRegistry> agents;
  Slot<McpService> mcp;
  Slot<cloud_sync::SyncEngine> sync_engine;
  // Never null.
  std::shared_ptr<EventSink> events;
  std::shared_ptr<Runtime> runtime;

  void emit(std::string name, nlohmann::ordered_json payload) const {
    events->emit(std::move(name), std::move(payload));
  }

  // The page started listening for `event` (the window's bridge and the runner
  // call this); replays the MCP server's health for `mcp:health`.
  void listener_attached(std::string_view event) const {
    if (event == "mcp:health") {
      if (auto m = mcp.get()) m->replay_health();
    }
  }
};

}  // namespace zelk::desktop
