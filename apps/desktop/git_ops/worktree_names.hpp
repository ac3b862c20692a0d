#pragma once

#include <filesystem>
#include <string>

#include "zelk/core/ulid.hpp"

namespace zelk::desktop::git_ops {

// Where a task's linked worktree lives and what it and its branch are called.
// Built from the full canonical ids, so every task gets its own.
struct TaskWorktreeNames {
  std::filesystem::path directory;  // {home}/.zelk/worktrees/squad-{squad}/task-{task}
  std::string name;                 // squad-{squad}-task-{task}
  std::string branch;               // zelk/squad-{squad}/task-{task}
};

// The one naming rule: squad creation makes worktrees by it, disposition finds them by it.
TaskWorktreeNames task_worktree_names(const std::filesystem::path& home, const core::Ulid& squad_id,
                                      const core::Ulid& task_id);

}  // namespace zelk::desktop::git_ops
