/*
 * Ends a task in one of three ways: approve merges its branch locally, discard drops its work, and
 * merge pushes the branch and opens a pull request on the host. Each path loads one joined row
 * describing task, squad and project, runs its checks, and does the git or host work before
 * touching the database. Only then does it set the task's status, record a decision row and queue
 * a telemetry event. The first failing step returns its error and the later ones do not run, so a
 * task's status changes only after the git work succeeded.
 */
#include "disposition.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "branch_protection.hpp"
#include "git_repo.hpp"
#include "home_dir.hpp"
#include "project_record.hpp"
#include "run_git.hpp"
#include "state/app_state.hpp"
#include "task_worktree.hpp"
#include "worktree_names.hpp"
#include "zelk/core/time.hpp"
#include "zelk/core/ulid.hpp"
#include "zelk/core/try.hpp"

namespace zelk::desktop::git_ops {

namespace fs = std::filesystem;

namespace {

// The column order is a contract with load_disposition_row, which reads by position. A column
// added or moved here must be added or moved there too.
constexpr std::string_view kRowSql =
    "SELECT task.id AS task_id, task.name AS task_name, task.worktree_path AS worktree_path, "
    "task.worktree_branch AS worktree_branch, squad.id AS squad_id, squad.name AS squad_name, "
    "squad.source_branch AS source_branch, project.id AS project_id, project.path AS project_path "
    "FROM task JOIN squad ON task.squad_id = squad.id JOIN project ON squad.project_id = project.id "
    "WHERE task.id = ?1";

// Telemetry may be absent, in which case the event is dropped and the disposition goes on.
void enqueue(AppState& state, std::string_view event, nlohmann::json props) {
  if (state.telemetry) state.telemetry->enqueue(event, props);
}

// Branch names come from stored rows and end up as git arguments, so they are checked before being
// put on a command line. The field name tells the caller which of the two names was refused.
std::expected<void, CommandError> check_branch(std::string_view name, std::string_view field) {
  if (is_safe_branch_name(name)) return {};
  return std::unexpected(CommandError::validation(std::string(field),
                                                  fmt::format("`{}` is not a valid branch name", name)));
}

// The worktree name of the row's task, by the naming rule of squad creation.
std::expected<std::string, CommandError> worktree_name_of(const DispositionRow& row) {
  auto squad = core::Ulid::parse(row.squad_id);
  if (!squad) {
    return std::unexpected(
        CommandError::validation("squad.id", fmt::format("stored id `{}` is not a valid ULID", row.squad_id)));
  }
  auto task = core::Ulid::parse(row.task_id);
  if (!task) {
    return std::unexpected(
        CommandError::validation("task.id", fmt::format("stored id `{}` is not a valid ULID", row.task_id)));
  }
  return task_worktree_names({}, *squad, *task).name;
}

std::expected<fs::path, CommandError> home_or_error() {
  auto home = user_home_dir();
  if (!home) return std::unexpected(CommandError::validation("home", "could not resolve user home directory"));
  return *home;
}

// Approving checks out and merges in the user's own project directory, so pending changes there
// could block the checkout or get mixed up with the merge. The count is asked for with false here,
// unlike the task worktree check, which passes true.
std::expected<void, CommandError> require_clean_project(const fs::path& project_path) {
  auto repo = open_repository_exact(project_path);
  if (!repo) return std::unexpected(CommandError::git(repo.error()));
  auto n = count_changes(repo->get(), false);
  if (!n) return std::unexpected(n.error());
  if (*n > 0) {
    return std::unexpected(
        CommandError::conflict("project has uncommitted changes; commit or stash before approving the task"));
  }
  return {};
}

// Removing the worktree would throw away whatever the agent left uncommitted,
// new files included.
std::expected<void, CommandError> require_clean_task_worktree(const fs::path& project_path,
                                                              const std::string& name) {
  // The path is kept outside the inner block, so the project repository is closed before the
  // worktree is opened as a repository of its own.
  std::optional<fs::path> dir;
  {
    auto repo = open_repository_exact(project_path);
    if (!repo) return std::unexpected(CommandError::git(repo.error()));
    dir = worktree_recorded_path(repo->get(), name);
  }
  // No recorded worktree, or one whose directory is gone, holds nothing that could be lost, so
  // both cases pass.
  if (!dir) return {};
  std::error_code ec;
  if (!fs::is_directory(*dir, ec)) return {};
  auto wt = open_repository_exact(*dir);
  if (!wt) return std::unexpected(CommandError::git(wt.error()));
  auto n = count_changes(wt->get(), true);
  if (!n) return std::unexpected(n.error());
  if (*n > 0) {
    return std::unexpected(
        CommandError::conflict("task worktree has uncommitted changes; commit them before approving the task"));
  }
  return {};
}

// The statement must use ?1 for the task id and ?2 for the update time, since the values are bound
// in that order.
std::expected<void, CommandError> set_task_status(AppState& state, std::string_view sql, std::string_view task_id) {
  auto done = state.db->execute(sql, {task_id, core::now_ms()});
  if (!done) return std::unexpected(CommandError::db(done.error()));
  return {};
}

// Both GitLab kinds give "gitlab" here, whereas git_provider_label keeps the self-hosted one
// apart. The text goes into the decision's rationale and the telemetry event.
std::string_view merge_host_name(const GitProvider& p) {
  switch (p.kind) {
    case GitProvider::Kind::GitHub: return "github";
    case GitProvider::Kind::GitLab:
    case GitProvider::Kind::GitLabSelfHosted: return "gitlab";
    case GitProvider::Kind::Bitbucket: return "bitbucket";
  }
  return "github";
}

}  // namespace

nlohmann::ordered_json disposition_outcome_json(const DispositionOutcome& o) {
  nlohmann::ordered_json j;
  switch (o.kind) {
    case DispositionOutcome::Kind::Approved:
      j["kind"] = "approved";
      j["merged_into"] = o.merged_into;
      break;
    case DispositionOutcome::Kind::Merged:
      j["kind"] = "merged";
      // The pr key is written even without a link, as null, so a reader of a merged outcome can
      // count on it.
      j["pr"] = o.pr ? pull_request_json(*o.pr) : nlohmann::ordered_json(nullptr);
      break;
    case DispositionOutcome::Kind::Discarded: j["kind"] = "discarded"; break;
  }
  return j;
}

// Returns the parsed id written out again rather than the text as typed, so that lookups compare
// against one spelling.
std::expected<std::string, CommandError> parse_task_id(std::string_view text) {
  auto id = core::Ulid::parse(text);
  if (!id) return std::unexpected(CommandError::validation("task_id", "task_id is not a valid ULID"));
  return id->to_string();
}

std::expected<DispositionRow, CommandError> load_disposition_row(db::DbPool& pool, std::string_view task_id) {
  auto row = pool.query_one(kRowSql, {task_id});
  if (!row) return std::unexpected(CommandError::db(row.error()));
  DispositionRow out;
  // Position i here receives column i of kRowSql. All nine fields are strings, so a swapped pair
  // would compile and silently mix up values such as the two branch names.
  std::string* fields[] = {&out.task_id,   &out.task_name,     &out.worktree_path,
                           &out.worktree_branch, &out.squad_id, &out.squad_name,
                           &out.source_branch,   &out.project_id, &out.project_path};
  for (size_t i = 0; i < std::size(fields); ++i) {
    auto v = row->text(i);
    // A column that can't be read as text fails the whole load; no partly filled row is returned.
    if (!v) return std::unexpected(CommandError::db(v.error()));
    *fields[i] = std::move(*v);
  }
  return out;
}

std::expected<void, CommandError> record_disposition_decision(db::DbPool& pool, std::string_view task_id,
                                                              std::string_view project_id, std::string_view kind,
                                                              std::string_view rationale) {
  // Each call generates a new id, so repeating a disposition adds a row instead of replacing the
  // earlier one.
  const std::string id = core::Ulid::generate().to_string();
  const std::string summary = fmt::format("task disposition: {}", kind);
  auto done = pool.execute(
      "INSERT INTO decision (id, task_id, project_id, kind, summary, rationale, files_referenced, embedding, "
      "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL, NULL, ?7)",
      {id, task_id, project_id, kind, summary, rationale, core::now_ms()});
  if (!done) return std::unexpected(CommandError::db(done.error()));
  return {};
}

std::string approve_merge_message(const DispositionRow& row) {
  // The blank line splits the message into git's subject and body. Task "Fix login" of squad
  // "Auth" gives the subject "Merge task `Fix login` from squad `Auth` (zelk)".
  return fmt::format("Merge task `{}` from squad `{}` (zelk)\n\nSource branch: {}\nWorktree branch: {}", row.task_name,
                     row.squad_name, row.source_branch, row.worktree_branch);
}

// Everything that can be refused is checked before the first command that changes the repository.
// The merge must succeed before the worktree and branch go, because until then they hold the only
// local reference to the task's commits.
std::expected<DispositionOutcome, CommandError> approve_task(AppState& state, std::string_view task_id_arg) {
  ZELK_TRY_ASSIGN(task_id, parse_task_id(task_id_arg));
  ZELK_TRY_ASSIGN(row, load_disposition_row(*state.db, task_id));
  ZELK_TRY_ASSIGN(name, worktree_name_of(row));
  ZELK_TRY(check_branch(row.source_branch, "source_branch"));
  ZELK_TRY(check_branch(row.worktree_branch, "worktree_branch"));
  ZELK_TRY_ASSIGN(home, home_or_error());
  const fs::path project(row.project_path);

  ZELK_TRY(require_clean_project(project));
  ZELK_TRY(require_clean_task_worktree(project, name));

  // A merge goes into whatever is checked out, so the source branch has to be current first.
  ZELK_TRY(run_git(project, {"checkout", row.source_branch}));
  // With --no-ff git makes a merge commit even where a fast-forward would do, which gives the
  // message a place to live. On failure the merge's own error is returned, and the result of the
  // abort is ignored.
  if (auto merged = run_git(project, {"merge", "--no-ff", row.worktree_branch, "-m", approve_merge_message(row)});
      !merged) {
    // Never leave the user's repository mid-merge.
    (void)run_git(project, {"merge", "--abort"});
    return std::unexpected(merged.error());
  }

  // The worktree goes first because git refuses to delete a branch that is still checked out in
  // one.
  ZELK_TRY(remove_task_worktree(project, name, home));
  ZELK_TRY(delete_local_branch_if_present(project, row.worktree_branch));
  ZELK_TRY(set_task_status(
      state, "UPDATE task SET status = 'approved', kanban_column = 'done', updated_at = ?2 WHERE id = ?1", task_id));
  ZELK_TRY(record_disposition_decision(*state.db, task_id, row.project_id, "disposition_approve",
                                       fmt::format("merged {} into {}", row.worktree_branch, row.source_branch)));
  enqueue(state, "task_disposed", {{"disposition", "approve"}});
  return DispositionOutcome{DispositionOutcome::Kind::Approved, row.source_branch, std::nullopt};
}

std::expected<DispositionOutcome, CommandError> discard_task(AppState& state, std::string_view task_id_arg,
                                                             std::string_view typed_confirmation) {
  ZELK_TRY_ASSIGN(task_id, parse_task_id(task_id_arg));
  ZELK_TRY_ASSIGN(row, load_disposition_row(*state.db, task_id));
  // The comparison is exact, including case and spaces, and comes before anything is removed. It
  // takes the place of the clean-worktree check that approve makes, since discarding is meant to
  // drop uncommitted work too.
  if (typed_confirmation != row.task_name) {
    return std::unexpected(CommandError::validation("typed_confirmation", "typed name does not match task name"));
  }
  ZELK_TRY_ASSIGN(name, worktree_name_of(row));
  ZELK_TRY_ASSIGN(home, home_or_error());
  const fs::path project(row.project_path);

  ZELK_TRY(remove_task_worktree(project, name, home));
  ZELK_TRY(delete_local_branch_if_present(project, row.worktree_branch));
  ZELK_TRY(set_task_status(
      state, "UPDATE task SET status = 'discarded', kanban_column = 'done', updated_at = ?2 WHERE id = ?1", task_id));
  ZELK_TRY(record_disposition_decision(*state.db, task_id, row.project_id, "disposition_discard",
                                       fmt::format("discarded {}", row.worktree_branch)));
  enqueue(state, "task_disposed", {{"disposition", "discard"}});
  return DispositionOutcome{DispositionOutcome::Kind::Discarded, {}, std::nullopt};
}

// Unlike the other two, this leaves the worktree and the local branch in place. The status becomes
// 'merged' once the request is opened, whether or not the host has merged it yet.
std::expected<DispositionOutcome, CommandError> merge_disposition(AppState& state, std::string_view task_id,
                                                                  std::string_view pr_title, std::string_view pr_body,
                                                                  bool override_branch_protection) {
  ZELK_TRY_ASSIGN(row, load_disposition_row(*state.db, task_id));
  ZELK_TRY_ASSIGN(project, load_project(*state.db, row.project_id));

  // The host is asked only when the project has the check switched on and the caller did not
  // override it. A failed lookup also stops the merge here, before anything is pushed.
  if (project.branch_protection_enabled && !override_branch_protection) {
    ZELK_TRY_ASSIGN(status, fetch_branch_protection(project, row.source_branch));
    if (status.enabled) {
      return std::unexpected(CommandError::conflict(fmt::format(
          "branch `{}` is protected; retry with override_branch_protection=true to bypass", row.source_branch)));
    }
    // Here the host gave no view of the rule, so enabled being false proves nothing; the merge
    // stops unless the caller overrides.
    if (status.requires_admin_scope) {
      return std::unexpected(CommandError::conflict(
          "branch-protection check failed: PAT lacks admin scope. Update your PAT and retry, or set "
          "override_branch_protection=true to skip the check"));
    }
  }

  ZELK_TRY(check_branch(row.worktree_branch, "worktree_branch"));
  std::error_code ec;
  const bool worktree_there = fs::exists(fs::status(row.worktree_path, ec));
  // Linked worktrees share their branches with the main repository, so the same branch can be
  // pushed from the project directory when the worktree is gone or its path can't be examined.
  const fs::path push_dir = worktree_there && !ec ? fs::path(row.worktree_path) : fs::path(row.project_path);
  // Comes before the request is created, because the host can only open one for a branch it
  // already has.
  ZELK_TRY(run_git(push_dir, {"push", "-u", "origin", row.worktree_branch}));

  ZELK_TRY_ASSIGN(link, create_pull_request(project, row.worktree_branch, row.source_branch, pr_title, pr_body));
  ZELK_TRY(set_task_status(
      state, "UPDATE task SET status = 'merged', kanban_column = 'done', updated_at = ?2 WHERE id = ?1", task_id));
  // The gate passed, so a provider is known whenever a request was opened.
  const std::string_view host = project.git_provider ? merge_host_name(*project.git_provider) : "github";
  // For link number 12 on either GitLab kind the rationale reads "opened gitlab PR #12".
  ZELK_TRY(record_disposition_decision(*state.db, task_id, row.project_id, "disposition_merge",
                                       fmt::format("opened {} PR #{}", host, link.number)));
  enqueue(state, "pr_merged_from_zelk", {{"provider", host}});
  return DispositionOutcome{DispositionOutcome::Kind::Merged, {}, std::move(link)};
}

}  // namespace zelk::desktop::git_ops
