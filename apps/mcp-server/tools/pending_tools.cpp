// Tool bodies that are still being written answer with a clear failure.
#include "tools/bodies.hpp"

namespace zelk::mcp::tools {
namespace {
// Each body below passes its own tool name, so the caller learns which tool failed:
// pending("zelk.get_task") yields "zelk.get_task is not implemented yet." The context and
// parameters are left unnamed because nothing reads them. The dispatcher parses the arguments
// before it calls a body, so a malformed call gets its parse error and not this message. No
// database connection is leased on this path.
Outcome pending(const char* name) { return std::unexpected(ToolError{std::string(name) + " is not implemented yet."}); }
}  // namespace

Outcome get_task(const ServerContext&, const GetTaskParams&) { return pending("zelk.get_task"); }
Outcome update_task_status(const ServerContext&, const UpdateTaskStatusParams&) {
  return pending("zelk.update_task_status");
}
Outcome log_decision(const ServerContext&, const LogDecisionParams&) { return pending("zelk.log_decision"); }
Outcome get_project_context(const ServerContext&, const GetProjectContextParams&) {
  return pending("zelk.get_project_context");
}
Outcome search_decisions(const ServerContext&, const SearchDecisionsParams&) { return pending("zelk.search_decisions"); }
Outcome list_active_tasks(const ServerContext&, const ListActiveTasksParams&) {
  return pending("zelk.list_active_tasks");
}
Outcome request_human_review(const ServerContext&, const RequestHumanReviewParams&) {
  return pending("zelk.request_human_review");
}
Outcome declare_resources(const ServerContext&, const DeclareResourcesParams&) {
  return pending("zelk.declare_resources");
}
Outcome predict_conflicts(const ServerContext&, const PredictConflictsParams&) {
  return pending("zelk.predict_conflicts");
}

}  // namespace zelk::mcp::tools
