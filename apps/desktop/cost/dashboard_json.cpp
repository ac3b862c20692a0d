/*
 * Turns the typed results of the cost queries into the JSON object of the cost dashboard, with one
 * function per row type and one that joins their output. ordered_json keeps keys in insertion
 * order, so the order of the assignments is the order in the output.
 */
#include "cost/dashboard_json.hpp"

#include <string>

namespace zelk::desktop::cost {

namespace {

using ojson = nlohmann::ordered_json;

// An empty optional becomes JSON null instead of a missing key, so a reader can tell an unknown
// cost from a cost of 0.
template <class T>
ojson opt(const std::optional<T>& v) {
  return v ? ojson(*v) : ojson(nullptr);
}

std::string wire(core::Provider p) { return std::string(core::provider_wire(p)); }

}  // namespace

ojson rollup_json(const ProviderRollup& r) {
  ojson j = ojson::object();
  j["provider"] = wire(r.provider);
  j["runs"] = r.runs;
  j["avgDurationMs"] = r.avg_duration_ms;
  j["totalTokensIn"] = r.total_tokens_in;
  j["totalTokensOut"] = r.total_tokens_out;
  j["totalCostUsdCents"] = opt(r.total_cost_usd_cents);
  j["totalRetries"] = r.total_retries;
  j["hasEstimatedRuns"] = r.has_estimated_runs;
  return j;
}

ojson daily_json(const DailyCost& d) {
  ojson j = ojson::object();
  j["dateLocal"] = d.date_local;
  j["provider"] = wire(d.provider);
  j["costUsdCents"] = opt(d.cost_usd_cents);
  j["runs"] = d.runs;
  return j;
}

ojson task_cost_json(const TaskCost& c) {
  ojson j = ojson::object();
  j["taskId"] = c.task_id;
  j["taskName"] = c.task_name;
  j["squadId"] = c.squad_id;
  j["squadName"] = c.squad_name;
  j["provider"] = wire(c.provider);
  j["model"] = opt(c.model);
  j["durationMs"] = c.duration_ms;
  j["tokensIn"] = opt(c.tokens_in);
  j["tokensOut"] = opt(c.tokens_out);
  j["costUsdCents"] = opt(c.cost_usd_cents);
  j["outcome"] = std::string(cost_outcome_text(c.outcome));
  // Written from the converted date-time; the raw recorded_at_ms is not part of the output.
  j["recordedAt"] = ojson(core::datetime_json(c.recorded_at));
  return j;
}

// Each array is created before its loop, so an empty input gives [] and the key is still there.
// Elements keep the order in which the queries sorted them.
ojson dashboard_json(const std::vector<ProviderRollup>& by_provider, const std::vector<DailyCost>& series,
                     const std::vector<TaskCost>& per_task, TimeRange range) {
  ojson j = ojson::object();
  j["byProvider"] = ojson::array();
  for (const auto& r : by_provider) j["byProvider"].push_back(rollup_json(r));
  j["seriesByDay"] = ojson::array();
  for (const auto& d : series) j["seriesByDay"].push_back(daily_json(d));
  j["perTask"] = ojson::array();
  for (const auto& c : per_task) j["perTask"].push_back(task_cost_json(c));
  j["timeRange"] = std::string(time_range_name(range));
  return j;
}

}  // namespace zelk::desktop::cost
