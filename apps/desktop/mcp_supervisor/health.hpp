#pragma once

#include <optional>
#include <string_view>

namespace zelk::desktop {

// Health of the MCP server child. `Degraded` is part of the vocabulary only.
enum class McpHealth { Stopped, Starting, Running, Degraded, Failed };

// "stopped", "starting", "running", "degraded", "failed"
std::string_view mcp_health_text(McpHealth h);
std::optional<McpHealth> mcp_health_from_text(std::string_view text);

// The event that carries each transition to the page; payload the state name.
inline constexpr std::string_view kMcpHealthEvent = "mcp:health";

}  // namespace zelk::desktop
