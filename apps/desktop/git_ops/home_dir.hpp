#pragma once

#include <filesystem>
#include <optional>

#include "zelk/core/home.hpp"

namespace zelk::desktop::git_ops {

using core::user_home_dir;

// {home}/.zelk/worktrees: the only place task worktrees are made or removed.
std::filesystem::path worktrees_root(const std::filesystem::path& home);

}  // namespace zelk::desktop::git_ops
