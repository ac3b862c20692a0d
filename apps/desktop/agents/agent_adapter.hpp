#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelk/core/error.hpp"
#include "zelk/core/provider.hpp"
#include "zelk/core/time.hpp"
#include "zelk/core/ulid.hpp"

namespace zelk::desktop::agents {

// Token usage read from a tool's output; every field may be missing.
struct AgentUsage {
  std::optional<int64_t> input_tokens;
  std::optional<int64_t> output_tokens;
  std::optional<int64_t> cached_tokens;
  std::optional<int64_t> reasoning_tokens;
  std::optional<std::string> model;

  bool operator==(const AgentUsage&) const = default;
};

// The texts are those of the run table's status column.
enum class RunStatus { Running, Succeeded, Failed, Cancelled, TimedOut };
std::string_view run_status_text(RunStatus s);
std::optional<RunStatus> run_status_from_text(std::string_view text);

// One attempt at a task, shaped like a row of the run table.
struct RunRecord {
  core::Ulid id;
  core::Ulid task_id;
  uint32_t attempt = 1;
  RunStatus status = RunStatus::Running;
  std::optional<int32_t> exit_code;
  core::DateTime started_at;
  std::optional<core::DateTime> completed_at;
};

// The texts are those of the cost_record table's outcome column.
enum class CostOutcome { Merged, Discarded, Failed, Cancelled };
std::string_view cost_outcome_text(CostOutcome o);

// One cost_record row in memory.
struct CostRecord {
  core::Ulid id;
  core::Ulid task_id;
  core::Ulid run_id;
  core::Provider provider = core::Provider::ClaudeCode;
  std::optional<std::string> model;
  std::optional<int64_t> tokens_in;
  std::optional<int64_t> tokens_out;
  std::optional<int64_t> tokens_cached_read;
  std::optional<int64_t> tokens_reasoning;
  int64_t duration_ms = 0;
  uint32_t retries = 0;
  CostOutcome outcome = CostOutcome::Failed;
  std::optional<int64_t> cost_usd_cents;
  core::DateTime recorded_at;
};

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// One coding-agent tool. Implementations are immutable and shared; every
// operation may be called from any thread at any time. collect_cost and
// check_installed block the calling (runtime) thread until they are done.
class AgentAdapter {
 public:
  virtual ~AgentAdapter() = default;

  virtual core::Provider kind() const = 0;
  virtual std::string_view binary() const = 0;
  virtual std::vector<std::string> build_args(std::string_view prompt) const = 0;
  virtual EnvPairs env(std::string_view key) const = 0;
  virtual std::optional<AgentUsage> parse_usage(std::string_view output) const = 0;
  virtual core::CoreResult<CostRecord> collect_cost(const RunRecord& run) const = 0;
  virtual core::CoreResult<void> check_installed() const = 0;
};

// The cost record of a finished run as the real adapters make it: no model,
// tokens or cost, the run's span as duration.
CostRecord cost_record_from_run(core::Provider kind, const RunRecord& run);

// attempt - 1 (0 for attempt 0) and the outcome a run status maps to; shared
// with the sandbox mock.
uint32_t retries_of(const RunRecord& run);
CostOutcome outcome_of(RunStatus status);

}  // namespace zelk::desktop::agents
