#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "ipc/command_error.hpp"

namespace zelk::desktop::git_ops {

// How many characters of git's standard error a failure message keeps.
inline constexpr std::size_t kGitStderrTailChars = 1024;

// Runs `git` (found through PATH) with `args` as separate argv entries, no shell,
// in `dir`, with the application's environment (secrets withheld). Only a bounded
// tail of each output stream is kept.
// Failures are Internal: "git spawn: {}" or "git {args} failed: {stderr tail}",
// the tail with URL credentials removed and key-shaped text redacted.
std::expected<void, CommandError> run_git(const std::filesystem::path& dir, const std::vector<std::string>& args);

// git's ref-name rules for a local branch name, plus no leading '-' (it would
// read as an option on a git command line).
bool is_safe_branch_name(std::string_view name);

}  // namespace zelk::desktop::git_ops
