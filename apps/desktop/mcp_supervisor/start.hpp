#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "mcp_supervisor/supervisor.hpp"
#include "state/app_state.hpp"

namespace zelk::desktop {

// Start-up step: builds the supervisor on the state's event sink, puts it into
// the state's MCP slot and starts the server (by default the zelk-mcp-server
// beside the running program). A failure is logged and shows as `failed`;
// start-up goes on either way.
std::shared_ptr<McpSupervisor> start_mcp_supervisor(AppState& state,
                                                    std::optional<std::filesystem::path> binary = std::nullopt);

}  // namespace zelk::desktop
