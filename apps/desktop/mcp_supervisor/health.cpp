/*
 * Converts health states to their fixed words and back through one table.
 */
#include "mcp_supervisor/health.hpp"

#include <array>

namespace zelk::desktop {
namespace {
// Indexed by enumerator value, so the order must match McpHealth: Running is 2.
constexpr std::array<std::string_view, 5> kNames = {"stopped", "starting", "running", "degraded", "failed"};
}

std::string_view mcp_health_text(McpHealth h) { return kNames[static_cast<size_t>(h)]; }

std::optional<McpHealth> mcp_health_from_text(std::string_view text) {
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == text) return static_cast<McpHealth>(i);
  }
  return std::nullopt;
}

}  // namespace zelk::desktop
