/*
 * Declares the conversions from cost query results to ordered JSON; the three row functions supply
 * the elements that dashboard_json collects into its arrays, and each can be called alone.
 */
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "cost/cost_queries.hpp"

namespace zelk::desktop::cost {

nlohmann::ordered_json rollup_json(const ProviderRollup& r);
nlohmann::ordered_json daily_json(const DailyCost& d);
nlohmann::ordered_json task_cost_json(const TaskCost& c);

// {byProvider, seriesByDay, perTask, timeRange}
nlohmann::ordered_json dashboard_json(const std::vector<ProviderRollup>& by_provider,
                                      const std::vector<DailyCost>& series, const std::vector<TaskCost>& per_task,
                                      TimeRange range);

}  // namespace zelk::desktop::cost
