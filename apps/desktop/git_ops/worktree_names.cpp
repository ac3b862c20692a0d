#include "worktree_names.hpp"

#include <fmt/format.h>

#include "home_dir.hpp"

namespace zelk::desktop::git_ops {

TaskWorktreeNames task_worktree_names(const std::filesystem::path& home, const core::Ulid& squad_id,
                                      const core::Ulid& task_id) {
  const std::string s = squad_id.to_string();
  const std::string t = task_id.to_string();
  return TaskWorktreeNames{
      worktrees_root(home) / fmt::format("squad-{}", s) / fmt::format("task-{}", t),
      fmt::format("squad-{}-task-{}", s, t),
      fmt::format("zelk/squad-{}/task-{}", s, t),
  };
}

}  // namespace zelk::desktop::git_ops
