/*
 * Handles two commands around a project's target branch: one reports the branch's protection, the
 * other merges a task's work and returns the resulting pull request. Both check the id's form
 * before they use it, and an error from a later step is returned to the caller as it is.
 */
#include "commands/git.hpp"

#include "git_ops/branch_protection.hpp"
#include "git_ops/disposition.hpp"
#include "git_ops/project_record.hpp"
#include "ipc/command_table.hpp"
#include "state/app_state.hpp"
#include "zelk/core/try.hpp"

namespace zelk::desktop {

namespace {

CommandOutcome check_branch_protection(AppState& state, const Args& args) {
  auto project_id = args.get<std::string>("projectId");
  if (!project_id) return std::unexpected(project_id.error());
  auto branch = args.get<std::string>("targetBranch");
  if (!branch) return std::unexpected(branch.error());
  // A check of the form alone: the parsed value is not kept, and load_project receives the text as
  // given.
  ZELK_TRY(git_ops::parse_project_id(*project_id));
  auto project = git_ops::load_project(*state.db, *project_id);
  if (!project) return std::unexpected(project.error());
  auto status = git_ops::fetch_branch_protection(*project, *branch);
  if (!status) return std::unexpected(status.error());
  return git_ops::branch_protection_json(*status);
}

CommandOutcome git_open_pr(AppState& state, const Args& args) {
  auto task_id = args.get<std::string>("taskId");
  if (!task_id) return std::unexpected(task_id.error());
  auto title = args.get<std::string>("prTitle");
  if (!title) return std::unexpected(title.error());
  auto body = args.get<std::string>("prBody");
  if (!body) return std::unexpected(body.error());
  // The flag may be left unset, which counts as false further down, so overriding the protection
  // has to be asked for explicitly.
  auto override_flag = args.get<std::optional<bool>>("overrideBranchProtection");
  if (!override_flag) return std::unexpected(override_flag.error());

  auto id = git_ops::parse_task_id(*task_id);
  if (!id) return std::unexpected(id.error());
  auto outcome = git_ops::merge_disposition(state, *id, *title, *body, override_flag->value_or(false));
  if (!outcome) return std::unexpected(outcome.error());
  // The command promises a pull request, so another kind of outcome, or a merge without one,
  // becomes an internal error. The test also guards the dereference of pr below.
  if (outcome->kind != git_ops::DispositionOutcome::Kind::Merged || !outcome->pr) {
    return std::unexpected(CommandError::internal("merge disposition did not return a PR link"));
  }
  return git_ops::pull_request_json(*outcome->pr);
}

}  // namespace

void register_git_commands(CommandTable& table) {
  table.add("check_branch_protection", check_branch_protection);
  table.add("git_open_pr", git_open_pr);
}

}  // namespace zelk::desktop
