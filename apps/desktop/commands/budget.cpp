#include "commands/budget.hpp"

#include "budget/preflight.hpp"
#include "ipc/command_table.hpp"
#include "state/app_state.hpp"

namespace zelk::desktop {

template <>
struct Decode<budget::PreflightRequest> {
  static std::expected<budget::PreflightRequest, std::string> decode(const ArgValue& v) {
    auto rec = v.record("struct PreflightRequest", {"project_id", "template_kind", "task_count", "provider"});
    if (!rec) return std::unexpected(rec.error());
    auto project_id = rec->field<std::string>("project_id");
    if (!project_id) return std::unexpected(project_id.error());
    auto template_kind = rec->field<std::string>("template_kind");
    if (!template_kind) return std::unexpected(template_kind.error());
    auto task_count = rec->field<uint32_t>("task_count");
    if (!task_count) return std::unexpected(task_count.error());
    auto provider = rec->field<std::optional<std::string>>("provider");
    if (!provider) return std::unexpected(provider.error());
    return budget::PreflightRequest{std::move(*project_id), std::move(*template_kind), *task_count,
                                    std::move(*provider)};
  }
};

namespace {

CommandOutcome squad_budget_preflight(AppState& state, const Args& args) {
  auto request = args.get<budget::PreflightRequest>("request");
  if (!request) return std::unexpected(request.error());
  auto answer = budget::squad_budget_preflight(state, *request);
  if (!answer) return std::unexpected(answer.error());
  return answer->to_json();
}

}  // namespace

void register_budget_commands(CommandTable& table) { table.add("squad_budget_preflight", squad_budget_preflight); }

}  // namespace zelk::desktop
