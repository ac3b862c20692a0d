/*
 * Holds the list of tools with their descriptions and parameter specs, and routes a call by name
 * to its body. The two are separate: the dispatcher compares names itself and does not read the
 * list, so a new tool needs an entry here and a branch there, with the same spelling. Arguments
 * are parsed into the tool's parameter type first, and the body sees only the parsed result.
 */
#include "tools/table.hpp"

#include "logging/log.hpp"
#include "tools/bodies.hpp"

#include <fmt/format.h>

namespace zelk::mcp {

// The size is part of the type: a twelfth entry does not compile until the number is raised, while
// a number set too high would leave blank entries at the end.
const std::array<ToolEntry, 11> kToolTable = {{
    {"zelk.get_task", "Retrieve a task by its ULID.", &GetTaskParams::spec},
    {"zelk.update_task_status", "Update a task's status; emits a journal entry.", &UpdateTaskStatusParams::spec},
    {"zelk.log_decision", "Log a decision with reasoning; auto-embedded for semantic search.", &LogDecisionParams::spec},
    {"zelk.get_project_context", "Return the current project's metadata + recent squads.",
     &GetProjectContextParams::spec},
    {"zelk.search_decisions", "Semantic search across logged decisions.", &SearchDecisionsParams::spec},
    {"zelk.list_active_tasks", "List tasks in the current squad whose status is running.", &ListActiveTasksParams::spec},
    {"zelk.request_human_review", "Pause the current task and ping the user for human review.",
     &RequestHumanReviewParams::spec},
    {"zelk.declare_resources", "Declare paths this task will read/write; informs conflict prediction.",
     &DeclareResourcesParams::spec},
    {"zelk.predict_conflicts", "Compute the conflict graph for the current squad.", &PredictConflictsParams::spec},
    {"zelk.report_cost", "Report the per-task cost roll-up (reserved; not implemented yet).", &ReportCostParams::spec},
    {"zelk.generate_compliance_report", "Generate a signed compliance report (reserved; not implemented yet).",
     &GenerateComplianceReportParams::spec},
}};

namespace {

// P is deduced from the signature of the body, so a branch names only the function and the
// matching parser follows from it. The arguments are moved from and must not be used afterwards.
template <class P>
tools::Outcome run(const ServerContext& ctx, nlohmann::json& args, tools::Outcome (*body)(const ServerContext&, const P&)) {
  auto params = parse_params<P>(std::move(args));
  if (!params) return std::unexpected(params.error());
  return body(ctx, *params);
}

}  // namespace

std::expected<nlohmann::json, Error> dispatch_tool_call(const ServerContext& ctx, std::string_view name,
                                                        nlohmann::json args) {
  constexpr const char* kTarget = "zelk.mcp.server";
  // The level is tested first so that the name is not copied into a log field when debug output is
  // off.
  if (log::enabled(log::Level::Debug, kTarget))
    log::debug(kTarget, "dispatching tool call", log::Fields{{"tool", std::string(name)}});
  if (name == "zelk.get_task") return run(ctx, args, &tools::get_task);
  if (name == "zelk.update_task_status") return run(ctx, args, &tools::update_task_status);
  if (name == "zelk.log_decision") return run(ctx, args, &tools::log_decision);
  if (name == "zelk.get_project_context") return run(ctx, args, &tools::get_project_context);
  if (name == "zelk.search_decisions") return run(ctx, args, &tools::search_decisions);
  if (name == "zelk.list_active_tasks") return run(ctx, args, &tools::list_active_tasks);
  if (name == "zelk.request_human_review") return run(ctx, args, &tools::request_human_review);
  if (name == "zelk.declare_resources") return run(ctx, args, &tools::declare_resources);
  if (name == "zelk.predict_conflicts") return run(ctx, args, &tools::predict_conflicts);
  // Reserved tools take the same route, so bad arguments are reported before the message that the
  // tool is not implemented.
  if (name == "zelk.report_cost") return run(ctx, args, &tools::report_cost);
  if (name == "zelk.generate_compliance_report") return run(ctx, args, &tools::generate_compliance_report);
  // Reached only when no name matched exactly; the comparison is case-sensitive and needs the
  // zelk. prefix.
  return std::unexpected(Error{fmt::format("unknown tool: {}", name), ErrorKind::Tool, {}});
}

}  // namespace zelk::mcp
