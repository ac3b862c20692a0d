#pragma once

#include <string>

namespace zelk::desktop {

// What the rest of the desktop sees of the MCP server supervisor.
class McpService {
 public:
  virtual ~McpService() = default;
  // The page has started listening for `mcp:health`: emit the current state again
  // so that a late listener does not show the server offline while it runs.
  virtual void replay_health() = 0;
  // "stopped", "starting", "running", "degraded" or "failed".
  virtual std::string health() const = 0;
};

}  // namespace zelk::desktop
