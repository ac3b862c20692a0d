/*
 * Connects the squad commands of the page to the squads module. The handlers only decode
 * arguments, call one squads function and convert its result or pass its error on; the squad rules
 * themselves belong to that module. Create answers the new id, launch answers null, and get and
 * list share squad_json, so a squad looks the same in both replies.
 */
#include "commands/squad.hpp"

#include "ipc/command_table.hpp"
#include "squads/records.hpp"
#include "squads/squad_create.hpp"
#include "squads/squad_queries.hpp"
#include "state/app_state.hpp"

namespace zelk::desktop {

namespace {

CommandOutcome squad_create(AppState& state, const Args& args) {
  auto params = args.get<squads::CreateSquadParams>("params");
  if (!params) return std::unexpected(params.error());
  auto id = squads::create_squad(state, *params);
  if (!id) return std::unexpected(id.error());
  return nlohmann::ordered_json(*id);
}

CommandOutcome squad_launch(AppState& state, const Args& args) {
  auto id = args.get<std::string>("squadId");
  if (!id) return std::unexpected(id.error());
  auto override_conflicts = args.get<std::optional<bool>>("overrideConflicts");
  if (!override_conflicts) return std::unexpected(override_conflicts.error());
  // Two layers again: the check above is for a decoding failure, and value_or covers an argument
  // that was left empty. Conflicts are therefore overridden only when the page explicitly sends
  // true.
  if (auto ok = squads::launch_squad(state, *id, override_conflicts->value_or(false)); !ok) {
    return std::unexpected(ok.error());
  }
  return nullptr;
}

CommandOutcome squad_get(AppState& state, const Args& args) {
  auto id = args.get<std::string>("id");
  if (!id) return std::unexpected(id.error());
  auto squad = squads::get_squad(state, *id);
  if (!squad) return std::unexpected(squad.error());
  return squads::squad_json(*squad);
}

CommandOutcome squad_list(AppState& state, const Args& args) {
  auto project_id = args.get<std::optional<std::string>>("projectId");
  if (!project_id) return std::unexpected(project_id.error());
  // The project filter is passed on as an optional, so list_squads decides what an empty one
  // means.
  auto list = squads::list_squads(state, *project_id);
  if (!list) return std::unexpected(list.error());
  auto out = nlohmann::ordered_json::array();
  for (const auto& s : *list) out.push_back(squads::squad_json(s));
  return out;
}

}  // namespace

void register_squad_commands(CommandTable& table) {
  table.add("squad_create", squad_create);
  table.add("squad_launch", squad_launch);
  table.add("squad_get", squad_get);
  table.add("squad_list", squad_list);
}

}  // namespace zelk::desktop
