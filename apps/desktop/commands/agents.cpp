#include "commands/agents.hpp"

#include <nlohmann/json.hpp>

#include "agents/agent_adapter.hpp"
#include "ipc/command_table.hpp"
#include "state/app_state.hpp"
#include "zelk/core/provider.hpp"

namespace zelk::desktop {

namespace {

// One item per registry entry, checked one after another; a failed check is
// reported in its item and never fails the command.
CommandOutcome agent_check_all_installed(AppState& state, const Args&) {
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  if (!state.agents) return items;
  for (const auto& [provider, adapter] : state.agents->all()) {
    nlohmann::ordered_json item;
    item["provider"] = std::string(core::provider_wire(provider));
    auto checked = adapter ? adapter->check_installed()
                           : core::CoreResult<void>(std::unexpected(core::CoreError::internal("no adapter")));
    item["installed"] = checked.has_value();
    item["error"] = checked ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(checked.error().display());
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

void register_agents_commands(CommandTable& table) {
  table.add("agent_check_all_installed", agent_check_all_installed);
}

}  // namespace zelk::desktop
