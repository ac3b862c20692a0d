#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/db_pool.hpp"
#include "ipc/command_error.hpp"
#include "pull_request.hpp"

namespace zelk::desktop {
struct AppState;
}

namespace zelk::desktop::git_ops {

// What a disposition reads about its task, its squad and its project.
struct DispositionRow {
  std::string task_id;
  std::string task_name;
  std::string worktree_path;
  std::string worktree_branch;
  std::string squad_id;
  std::string squad_name;
  std::string source_branch;
  std::string project_id;
  std::string project_path;
};

struct DispositionOutcome {
  enum class Kind { Approved, Merged, Discarded };
  Kind kind = Kind::Discarded;
  std::string merged_into;            // Approved
  std::optional<PullRequestLink> pr;  // Merged
};

// {"kind":"approved","merged_into":...} / {"kind":"merged","pr":{...}} / {"kind":"discarded"}
nlohmann::ordered_json disposition_outcome_json(const DispositionOutcome& o);

// The canonical (upper-case) text of a task id argument, or Validation
// "task_id" / "task_id is not a valid ULID".
std::expected<std::string, CommandError> parse_task_id(std::string_view text);

// One row of task ⋈ squad ⋈ project; none is Db row-not-found.
std::expected<DispositionRow, CommandError> load_disposition_row(db::DbPool& pool, std::string_view task_id);

// Inserts one decision row "task disposition: {kind}".
std::expected<void, CommandError> record_disposition_decision(db::DbPool& pool, std::string_view task_id,
                                                              std::string_view project_id, std::string_view kind,
                                                              std::string_view rationale);

// The merge commit message of an approve.
std::string approve_merge_message(const DispositionRow& row);

// Approve: merge the task branch into the squad's source branch with a merge
// commit, then remove the worktree and the branch.
std::expected<DispositionOutcome, CommandError> approve_task(AppState& state, std::string_view task_id_arg);

// Discard: after the typed name matches, remove the worktree and the branch.
std::expected<DispositionOutcome, CommandError> discard_task(AppState& state, std::string_view task_id_arg,
                                                             std::string_view typed_confirmation);

// Merge: branch-protection gate, push to origin, pull/merge request on the host.
// `task_id` is already canonical.
std::expected<DispositionOutcome, CommandError> merge_disposition(AppState& state, std::string_view task_id,
                                                                  std::string_view pr_title, std::string_view pr_body,
                                                                  bool override_branch_protection);

}  // namespace zelk::desktop::git_ops
