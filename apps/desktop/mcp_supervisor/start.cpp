#include "mcp_supervisor/start.hpp"

#include <fmt/format.h>

#include "zelk/core/log.hpp"

namespace zelk::desktop {

std::shared_ptr<McpSupervisor> start_mcp_supervisor(AppState& state, std::optional<std::filesystem::path> binary) {
  if (!binary) {
    auto beside = McpSupervisor::default_binary();
    if (!beside) {
      core::log::error("zelk.mcp.supervisor", beside.error());
      binary = std::filesystem::path();  // refused by start(), which reports `failed`
    } else {
      binary = *beside;
    }
  }
  // The sink holds the event sink, not the state, so the supervisor never keeps AppState alive.
  auto events = state.events;
  auto sup = std::make_shared<McpSupervisor>(
      [events](std::string_view name, const nlohmann::ordered_json& payload) {
        if (events) events->emit(std::string(name), payload);
      },
      McpSupervisor::Options{.binary = *binary});
  state.mcp.set(sup);
  (void)sup->start();
  return sup;
}

}  // namespace zelk::desktop
