/*
 * Builds the worktree directory path below a given home without touching the disk.
 */
#include "home_dir.hpp"

namespace zelk::desktop::git_ops {

std::filesystem::path worktrees_root(const std::filesystem::path& home) { return home / ".zelk" / "worktrees"; }

}  // namespace zelk::desktop::git_ops
