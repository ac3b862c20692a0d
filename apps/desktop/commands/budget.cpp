/*
 * Answers the squad budget preflight command: it decodes the request, passes it with the
 * application state to the budget code and returns the answer as JSON. An error from either step
 * goes back unchanged.
 */
#include "commands/budget.hpp"

#include "budget/preflight.hpp"
#include "commands/budget_args.hpp"
#include "ipc/command_table.hpp"
#include "state/app_state.hpp"

namespace zelk::desktop {

namespace {

CommandOutcome squad_budget_preflight(AppState& state, const Args& args) {
  auto request = args.get<budget::PreflightRequest>("request");
  if (!request) return std::unexpected(request.error());
  // The namespace qualifier selects the budget calculation, not this handler of the same name.
  auto answer = budget::squad_budget_preflight(state, *request);
  if (!answer) return std::unexpected(answer.error());
  return answer->to_json();
}

}  // namespace

void register_budget_commands(CommandTable& table) { table.add("squad_budget_preflight", squad_budget_preflight); }

}  // namespace zelk::desktop
