/*
 * Reads the recorded run costs of one project as three lists: totals per provider, totals per
 * local day and provider, and single runs. Each query puts the shared FROM and WHERE text into its
 * own SELECT, binds the project as ?1 and the start of the window as ?2, and leases a connection
 * through the pool. Columns are then read by position, so a SELECT list and the indexes below it
 * must change together. A database error, an unreadable column or an unknown stored text ends the
 * call with an error, and no partial list is returned.
 */
#include "cost/cost_queries.hpp"

#include <array>

#include <fmt/format.h>

#include "ipc/stored_time.hpp"

namespace zelk::desktop::cost {

namespace {

// The position of each text equals the value of its CostOutcome enumerator. Both conversions below
// cast between the two, so reordering one side alone would silently relabel stored outcomes.
constexpr std::array<std::string_view, 4> kOutcomes = {"merged", "discarded", "failed", "cancelled"};

// Cost rows of the project's tasks recorded at or after the bound; rows without a
// live task are never counted.
constexpr std::string_view kSelection =
    "FROM cost_record cr "
    "INNER JOIN task t ON cr.task_id = t.id "
    "INNER JOIN squad s ON t.squad_id = s.id "
    "WHERE s.project_id = ?1 AND cr.recorded_at >= ?2";

// Turns a column read's SqlError into the CommandError that the queries return, so that their
// callers see one error type.
template <class T>
std::expected<T, CommandError> col(std::expected<T, db::SqlError> v) {
  if (!v) return std::unexpected(CommandError::db(v.error()));
  return std::move(*v);
}

// Keeps two cases apart: SQL NULL is a success holding an empty optional, while a failed read is
// an error. The null test comes first so that a NULL never reaches real().
std::expected<std::optional<double>, CommandError> opt_real(const db::Row& row, std::size_t i) {
  if (row.is_null(i)) return std::optional<double>{};
  auto v = col(row.real(i));
  if (!v) return std::unexpected(v.error());
  return std::optional<double>(*v);
}

}  // namespace

// The index is not range-checked, so the argument must be one of the four declared enumerators.
std::string_view cost_outcome_text(CostOutcome o) { return kOutcomes[static_cast<std::size_t>(o)]; }

// Compares the text with the wire name of each entry in kAllProviders, so a provider added to that
// list is accepted here without a change. Text that matches none gives a validation error quoting
// it, with no fallback provider.
std::expected<core::Provider, CommandError> parse_cost_provider(std::string_view text) {
  for (auto p : core::kAllProviders) {
    if (core::provider_wire(p) == text) return p;
  }
  return std::unexpected(
      CommandError::validation("cost_record.provider", fmt::format("unknown provider variant in cost_record: {}", text)));
}

// The index of the match becomes the enumerator: "failed" is found at index 2 and gives
// CostOutcome::Failed.
std::expected<CostOutcome, CommandError> parse_cost_outcome(std::string_view text) {
  for (std::size_t i = 0; i < kOutcomes.size(); ++i) {
    if (kOutcomes[i] == text) return static_cast<CostOutcome>(i);
  }
  return std::unexpected(
      CommandError::validation("cost_record.outcome", fmt::format("unknown outcome variant in cost_record: {}", text)));
}

// Gives one element per provider that has a run in the window. A provider without runs has no
// group and so no element, and a project without runs gives an empty vector.
std::expected<std::vector<ProviderRollup>, CommandError> query_provider_rollup(db::DbPool& pool,
                                                                               const std::string& project_id,
                                                                               TimeRange range) {
  // SUM skips NULLs and is itself NULL when it meets nothing else. Token and retry totals turn
  // that into 0, but the cost total stays NULL, so an unknown cost is not shown as free. Costs of
  // 120, NULL and 30 give a total of 150 with null_cost_runs 1.
  const std::string sql = fmt::format(
      "SELECT cr.provider AS provider, COUNT(*) AS runs, AVG(cr.duration_ms) AS avg_duration_ms, "
      "COALESCE(SUM(cr.tokens_in), 0) AS total_tokens_in, COALESCE(SUM(cr.tokens_out), 0) AS total_tokens_out, "
      "SUM(cr.cost_usd_cents) AS total_cost_usd_cents, COALESCE(SUM(cr.retries), 0) AS total_retries, "
      "SUM(CASE WHEN cr.cost_usd_cents IS NULL THEN 1 ELSE 0 END) AS null_cost_runs "
      "{} GROUP BY cr.provider ORDER BY total_cost_usd_cents DESC NULLS LAST",
      kSelection);
  auto rows = pool.query(sql, {project_id, since_ms(range, core::now_ms())});
  if (!rows) return std::unexpected(CommandError::db(rows.error()));
  std::vector<ProviderRollup> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) {
    auto text = col(row.text(0));
    if (!text) return std::unexpected(text.error());
    auto provider = parse_cost_provider(*text);
    if (!provider) return std::unexpected(provider.error());
    auto runs = col(row.int64(1));
    if (!runs) return std::unexpected(runs.error());
    auto avg = opt_real(row, 2);
    if (!avg) return std::unexpected(avg.error());
    auto tin = col(row.int64(3));
    if (!tin) return std::unexpected(tin.error());
    auto tout = col(row.int64(4));
    if (!tout) return std::unexpected(tout.error());
    auto cost = col(row.opt_int64(5));
    if (!cost) return std::unexpected(cost.error());
    auto retries = col(row.int64(6));
    if (!retries) return std::unexpected(retries.error());
    auto null_runs = col(row.int64(7));
    if (!null_runs) return std::unexpected(null_runs.error());
    // The initialiser is positional, and several neighbours share a type, so a swapped pair would
    // still compile. A NULL average becomes 0.0, and one run without a cost is enough to set
    // has_estimated_runs.
    out.push_back(ProviderRollup{*provider, *runs, avg->value_or(0.0), *tin, *tout, *cost, *retries, *null_runs > 0});
  }
  return out;
}

std::expected<std::vector<DailyCost>, CommandError> query_daily_costs(db::DbPool& pool, const std::string& project_id,
                                                                      TimeRange range) {
  // recorded_at is in milliseconds and 'unixepoch' takes seconds, hence the division. 'localtime'
  // is applied before the date is cut out, so days split at local midnight: 86'399'999 ms becomes
  // second 86399, the epoch's first day in UTC but its second in a zone one hour ahead. Days
  // without runs give no row.
  const std::string sql = fmt::format(
      "SELECT strftime('%Y-%m-%d', cr.recorded_at / 1000, 'unixepoch', 'localtime') AS date_local, "
      "cr.provider AS provider, SUM(cr.cost_usd_cents) AS cost_usd_cents, COUNT(*) AS runs "
      "{} GROUP BY date_local, cr.provider ORDER BY date_local ASC, cr.provider ASC",
      kSelection);
  // The bound is a moment, not a midnight, so the earliest day of a limited range usually covers
  // only part of that day.
  auto rows = pool.query(sql, {project_id, since_ms(range, core::now_ms())});
  if (!rows) return std::unexpected(CommandError::db(rows.error()));
  std::vector<DailyCost> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) {
    auto day = col(row.text(0));
    if (!day) return std::unexpected(day.error());
    auto text = col(row.text(1));
    if (!text) return std::unexpected(text.error());
    auto provider = parse_cost_provider(*text);
    if (!provider) return std::unexpected(provider.error());
    // Null when no run of that day and provider has a cost; otherwise the sum of the known ones.
    auto cost = col(row.opt_int64(2));
    if (!cost) return std::unexpected(cost.error());
    auto runs = col(row.int64(3));
    if (!runs) return std::unexpected(runs.error());
    out.push_back(DailyCost{std::move(*day), *provider, *cost, *runs});
  }
  return out;
}

std::expected<std::vector<TaskCost>, CommandError> query_task_costs(db::DbPool& pool, const std::string& project_id,
                                                                    TimeRange range) {
  // There is no GROUP BY, so a task that ran three times appears three times. The limit applies
  // after the sort, which means the oldest runs are the ones cut off.
  const std::string sql = fmt::format(
      "SELECT cr.task_id AS task_id, t.name AS task_name, t.squad_id AS squad_id, s.name AS squad_name, "
      "cr.provider AS provider, cr.model AS model, cr.duration_ms AS duration_ms, cr.tokens_in AS tokens_in, "
      "cr.tokens_out AS tokens_out, cr.cost_usd_cents AS cost_usd_cents, cr.outcome AS outcome, "
      "cr.recorded_at AS recorded_at {} ORDER BY cr.recorded_at DESC LIMIT ?3",
      kSelection);
  auto rows = pool.query(sql, {project_id, since_ms(range, core::now_ms()), kTaskCostLimit});
  if (!rows) return std::unexpected(CommandError::db(rows.error()));
  std::vector<TaskCost> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) {
    TaskCost c;
    auto task_id = col(row.text(0));
    if (!task_id) return std::unexpected(task_id.error());
    auto task_name = col(row.text(1));
    if (!task_name) return std::unexpected(task_name.error());
    auto squad_id = col(row.text(2));
    if (!squad_id) return std::unexpected(squad_id.error());
    auto squad_name = col(row.text(3));
    if (!squad_name) return std::unexpected(squad_name.error());
    auto provider_text = col(row.text(4));
    if (!provider_text) return std::unexpected(provider_text.error());
    auto provider = parse_cost_provider(*provider_text);
    if (!provider) return std::unexpected(provider.error());
    // Model, tokens and cost stay null for a single run, whereas the provider rollup counts
    // missing tokens as 0.
    auto model = col(row.opt_text(5));
    if (!model) return std::unexpected(model.error());
    auto duration = col(row.int64(6));
    if (!duration) return std::unexpected(duration.error());
    auto tin = col(row.opt_int64(7));
    if (!tin) return std::unexpected(tin.error());
    auto tout = col(row.opt_int64(8));
    if (!tout) return std::unexpected(tout.error());
    auto cost = col(row.opt_int64(9));
    if (!cost) return std::unexpected(cost.error());
    auto outcome_text = col(row.text(10));
    if (!outcome_text) return std::unexpected(outcome_text.error());
    auto outcome = parse_cost_outcome(*outcome_text);
    if (!outcome) return std::unexpected(outcome.error());
    auto recorded = col(row.int64(11));
    if (!recorded) return std::unexpected(recorded.error());
    // Outside the span a date-time can hold: refuse rather than show a wrong date.
    if (auto in_range = check_stored_time("cost_record", "recorded_at", *recorded); !in_range) {
      return std::unexpected(in_range.error());
    }
    // The conversion to a date-time comes after the range check above. The four leading strings
    // share a type, so their order must follow the fields of TaskCost.
    out.push_back(TaskCost{std::move(*task_id), std::move(*task_name), std::move(*squad_id), std::move(*squad_name),
                           *provider, std::move(*model), *duration, *tin, *tout, *cost, *outcome, *recorded,
                           core::datetime_from_ms(*recorded)});
  }
  return out;
}

}  // namespace zelk::desktop::cost
