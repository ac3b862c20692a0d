#include "state/desktop_boot.hpp"

#include "providers/mock.hpp"
#include "telemetry/handle.hpp"

// Start-up pieces owned by other subsystems plug in here, one line each.

namespace zelk::desktop {

std::expected<std::shared_ptr<AppState>, BootError> boot_desktop_state(std::shared_ptr<EventSink> events,
                                                                       BootOptions overrides) {
  BootOptions options = std::move(overrides);
  options.events = std::move(events);
  // Agent registry (ZELK_SANDBOX_MODE=1: the mock provider under every kind).
  if (!options.make_agents) options.make_agents = [] { return providers::make_startup_agent_registry(); };
  // Telemetry handle (the discarding stub when telemetry cannot start).
  if (!options.make_telemetry) options.make_telemetry = [](const auto& pool) { return start_telemetry(pool); };
  return boot_app_state(std::move(options));
}

}  // namespace zelk::desktop
