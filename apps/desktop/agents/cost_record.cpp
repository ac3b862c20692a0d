/*
 * Turns a run into a cost record and maps the status and outcome enums to their stored texts. The
 * record is built from the run alone, with a new id and the current time on each call, so calling
 * twice for one run gives two distinct records.
 */
#include "agents/agent_adapter.hpp"

#include <array>

namespace zelk::desktop::agents {

namespace {
// Indexed by enumerator value, so the order must match RunStatus; the same holds for the next
// table and CostOutcome.
constexpr std::array<std::string_view, 5> kRunStatusTexts = {"running", "succeeded", "failed", "cancelled",
                                                             "timed_out"};
constexpr std::array<std::string_view, 4> kOutcomeTexts = {"merged", "discarded", "failed", "cancelled"};
}  // namespace

std::string_view run_status_text(RunStatus s) { return kRunStatusTexts.at(static_cast<size_t>(s)); }

std::optional<RunStatus> run_status_from_text(std::string_view text) {
  for (size_t i = 0; i < kRunStatusTexts.size(); ++i) {
    if (kRunStatusTexts[i] == text) return static_cast<RunStatus>(i);
  }
  return std::nullopt;
}

std::string_view cost_outcome_text(CostOutcome o) { return kOutcomeTexts.at(static_cast<size_t>(o)); }

uint32_t retries_of(const RunRecord& run) { return run.attempt == 0 ? 0 : run.attempt - 1; }

// A run still marked Running counts as Failed, and Discarded is not produced here.
CostOutcome outcome_of(RunStatus status) {
  switch (status) {
    case RunStatus::Succeeded: return CostOutcome::Merged;
    case RunStatus::Cancelled:
    case RunStatus::TimedOut: return CostOutcome::Cancelled;
    case RunStatus::Running:
    case RunStatus::Failed: break;
  }
  return CostOutcome::Failed;
}

CostRecord cost_record_from_run(core::Provider kind, const RunRecord& run) {
  CostRecord rec;
  rec.id = core::Ulid::generate();
  rec.recorded_at = core::datetime_from_ms(core::now_ms());
  rec.run_id = run.id;
  rec.task_id = run.task_id;
  rec.provider = kind;
  // Without an end time the duration stays 0.
  if (run.completed_at) {
    // Whole seconds and nanoseconds of the span, each truncated toward zero.
    auto whole_secs = [](const core::DateTime& dt) {
      int64_t ms = core::datetime_to_ms(dt);
      // Rounds down for negative times as well: -1500 ms gives -2 seconds, not -1.
      return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    };
    int64_t secs = whole_secs(*run.completed_at) - whole_secs(run.started_at);
    int64_t nanos = static_cast<int64_t>(run.completed_at->nanosecond) - static_cast<int64_t>(run.started_at.nanosecond);
    // Gives both parts the same sign before truncation. An end 0.5 ms before the start arrives as
    // -1 s and +999,500,000 ns and becomes 0 s and -500,000 ns, so 0 ms; uncorrected, -1000 + 999
    // would give -1.
    if (secs > 0 && nanos < 0) {
      secs -= 1;
      nanos += 1'000'000'000;
    } else if (secs < 0 && nanos > 0) {
      secs += 1;
      nanos -= 1'000'000'000;
    }
    rec.duration_ms = secs * 1000 + nanos / 1'000'000;
  }
  rec.retries = retries_of(run);
  rec.outcome = outcome_of(run.status);
  return rec;
}

}  // namespace zelk::desktop::agents
