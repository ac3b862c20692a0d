#pragma once

#include <filesystem>
#include <optional>

namespace zelk::desktop::git_ops {

// $HOME when set and not empty, else the home directory of the current user's
// password-database entry.
std::optional<std::filesystem::path> user_home_dir();

// {home}/.zelk/worktrees: the only place task worktrees are made or removed.
std::filesystem::path worktrees_root(const std::filesystem::path& home);

}  // namespace zelk::desktop::git_ops
