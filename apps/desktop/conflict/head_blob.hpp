#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "ipc/command_error.hpp"

namespace zelk::desktop::conflict {

// Bytes of `rel` in the commit HEAD points to, in the repository opened exactly
// at `worktree`. Empty when HEAD does not resolve or the path is not in its tree.
// A tree or submodule entry at `rel` is a validation error of `file_path`.
std::expected<std::string, CommandError> read_head_text(const std::string& worktree, std::string_view rel);

}  // namespace zelk::desktop::conflict
