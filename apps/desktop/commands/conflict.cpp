/*
 * Registers the command that predicts file conflicts within a squad. The squad id is decoded and
 * parsed as a ULID, the scorer builds a graph from the database, and the graph is returned as
 * JSON.
 */
#include "commands/conflict.hpp"

#include "conflict/scorer.hpp"
#include "ipc/command_table.hpp"
#include "state/app_state.hpp"
#include "zelk/core/log.hpp"
#include "zelk/core/ulid.hpp"

namespace zelk::desktop {

void register_conflict_commands(CommandTable& table) {
  table.add("conflict_predict", [](AppState& state, const Args& args) -> CommandOutcome {
    auto squad_arg = args.get<std::string>("squadId");
    if (!squad_arg) return std::unexpected(squad_arg.error());
    const auto squad_id = core::Ulid::parse(*squad_arg);
    if (!squad_id) return std::unexpected(CommandError::validation("squad_id", "invalid ULID"));

    auto graph = conflict::score_conflicts(*state.db, *squad_id);
    if (!graph) return std::unexpected(graph.error());

    // Logged after scoring has succeeded, so refused ids and failed queries do not count as a
    // graph shown. The id is logged as the caller wrote it.
    core::log::info("zelk_desktop::commands::conflict", "killer-feature activation: conflict graph rendered",
                    {{"event", "conflict_prediction_shown"},
                     {"squad_id", *squad_arg},
                     {"edges", graph->links.size()},
                     {"low_confidence", graph->low_confidence},
                     {"max_severity", conflict::severity_name(graph->max_file_severity())}});
    return graph->to_json();
  });
}

}  // namespace zelk::desktop
