#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cost/time_range.hpp"
#include "db/db_pool.hpp"
#include "ipc/command_error.hpp"
#include "zelk/core/provider.hpp"
#include "zelk/core/time.hpp"

namespace zelk::desktop::cost {

enum class CostOutcome { Merged, Discarded, Failed, Cancelled };

// "merged", "discarded", "failed", "cancelled".
std::string_view cost_outcome_text(CostOutcome o);

// Stored texts, compared byte for byte.
std::expected<core::Provider, CommandError> parse_cost_provider(std::string_view text);
std::expected<CostOutcome, CommandError> parse_cost_outcome(std::string_view text);

struct ProviderRollup {
  core::Provider provider;
  int64_t runs = 0;
  double avg_duration_ms = 0.0;
  int64_t total_tokens_in = 0;
  int64_t total_tokens_out = 0;
  std::optional<int64_t> total_cost_usd_cents;
  int64_t total_retries = 0;
  bool has_estimated_runs = false;
};

struct DailyCost {
  std::string date_local;  // YYYY-MM-DD in the process's time zone
  core::Provider provider;
  std::optional<int64_t> cost_usd_cents;
  int64_t runs = 0;
};

// One run (one cost row).
struct TaskCost {
  std::string task_id;
  std::string task_name;
  std::string squad_id;
  std::string squad_name;
  core::Provider provider;
  std::optional<std::string> model;
  int64_t duration_ms = 0;
  std::optional<int64_t> tokens_in;
  std::optional<int64_t> tokens_out;
  std::optional<int64_t> cost_usd_cents;
  CostOutcome outcome = CostOutcome::Merged;
  int64_t recorded_at_ms = 0;
  core::DateTime recorded_at;
};

inline constexpr int64_t kTaskCostLimit = 1000;

// `project_id` is the canonical text of a parsed ULID. Each query reads the clock
// when it starts; highest total cost first, nulls last.
std::expected<std::vector<ProviderRollup>, CommandError> query_provider_rollup(db::DbPool& pool,
                                                                               const std::string& project_id,
                                                                               TimeRange range);
// By local day, then provider text.
std::expected<std::vector<DailyCost>, CommandError> query_daily_costs(db::DbPool& pool, const std::string& project_id,
                                                                      TimeRange range);
// Newest first, at most kTaskCostLimit.
std::expected<std::vector<TaskCost>, CommandError> query_task_costs(db::DbPool& pool, const std::string& project_id,
                                                                    TimeRange range);

}  // namespace zelk::desktop::cost
