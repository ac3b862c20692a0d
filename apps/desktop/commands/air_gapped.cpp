#include "commands/air_gapped.hpp"

#include "ipc/command_table.hpp"
#include "state/air_gapped.hpp"

namespace zelk::desktop {

void register_air_gapped_commands(CommandTable& table) {
  // Both read a value fixed at first use from the environment: nothing to wait for.
  table.add(
      "air_gapped_is_active", [](AppState&, const Args&) -> CommandOutcome { return air_gapped_active(); },
      CommandRuns::Inline);
  table.add(
      "air_gapped_allowed_hosts",
      [](AppState&, const Args&) -> CommandOutcome { return nlohmann::ordered_json(air_gapped_allowed_hosts()); },
      CommandRuns::Inline);
}

}  // namespace zelk::desktop
