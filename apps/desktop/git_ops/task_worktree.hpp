#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "ipc/command_error.hpp"
#include "worktree_names.hpp"

namespace zelk::desktop::git_ops {

// A task's worktree directory and branch as they end up in the task row.
struct TaskWorktree {
  std::filesystem::path directory;
  std::string branch;
};

// Gives every task of a squad its branch (cut from the tip of the local
// `source_branch`) and a linked worktree with that branch checked out; a
// worktree the repository already knows under the name is reused as it is.
// Branches are made and worktrees registered in order, then the new worktrees
// are checked out side by side on a bounded pool, each by its own git process. Results
// keep the order of `names`. On failure the error of the first failing task (by
// position) is returned; what was made for the tasks before it stays in place.
// Errors: Git (open, reference, commit, branch, worktree), Internal from the
// git program's checkout, Validation
// "source_branch" when the branch is missing, Io when a parent directory
// cannot be made.
std::expected<std::vector<TaskWorktree>, CommandError> create_task_worktrees(
    const std::filesystem::path& project_path, const std::vector<TaskWorktreeNames>& names,
    const std::string& source_branch);

// Removes the linked worktree `name` of the repository at `project_path`: its
// directory (only when it lies under {home}/.zelk/worktrees and is not a
// symlink) and the repository's record of it. An unknown worktree is no error.
std::expected<void, CommandError> remove_task_worktree(const std::filesystem::path& project_path,
                                                       const std::string& name, const std::filesystem::path& home);

// True when `path` is a real directory (not a symlink) strictly inside the
// worktrees root of `home`, both compared in canonical form.
bool is_removable_worktree_dir(const std::filesystem::path& path, const std::filesystem::path& home);

}  // namespace zelk::desktop::git_ops
