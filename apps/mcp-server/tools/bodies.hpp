/*
 * Declares one function per tool in a common shape: the shared server context and a typed
 * parameter record go in, and a JSON result or an Error comes out. The records carry ids and
 * statuses as plain strings, so a field's type says nothing about whether its content is valid.
 */
#pragma once
// Tool bodies; each is called by the dispatcher with its parsed record.
#include "server/context.hpp"
#include "tools/params.hpp"
#include "error.hpp"

#include <nlohmann/json.hpp>

#include <expected>

namespace zelk::mcp::tools {

using Outcome = std::expected<nlohmann::json, Error>;

Outcome get_task(const ServerContext& ctx, const GetTaskParams& p);
Outcome update_task_status(const ServerContext& ctx, const UpdateTaskStatusParams& p);
Outcome log_decision(const ServerContext& ctx, const LogDecisionParams& p);
Outcome get_project_context(const ServerContext& ctx, const GetProjectContextParams& p);
Outcome search_decisions(const ServerContext& ctx, const SearchDecisionsParams& p);
Outcome list_active_tasks(const ServerContext& ctx, const ListActiveTasksParams& p);
Outcome request_human_review(const ServerContext& ctx, const RequestHumanReviewParams& p);
Outcome declare_resources(const ServerContext& ctx, const DeclareResourcesParams& p);
Outcome predict_conflicts(const ServerContext& ctx, const PredictConflictsParams& p);
// This one and the next ignore both arguments and return an Error on every call.
Outcome report_cost(const ServerContext& ctx, const ReportCostParams& p);
Outcome generate_compliance_report(const ServerContext& ctx, const GenerateComplianceReportParams& p);

}  // namespace zelk::mcp::tools
