#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "ipc/command_error.hpp"

namespace zelk::desktop::git_ops {

// How many characters of git's standard error a failure message keeps.
inline constexpr std::size_t kGitStderrTailChars = 1024;

// Time limits of one git run: commands that talk to a remote (push, fetch...) and the rest.
inline constexpr std::chrono::milliseconds kGitNetworkTimeout{300'000};
inline constexpr std::chrono::milliseconds kGitLocalTimeout{600'000};

// Runs `git` (found through PATH) with `args` as separate argv entries, no shell,
// in `dir`, under the child-process rule of platform/child_process.hpp (never a
// prompt, a time limit, a bounded tail of each output stream).
// Failures are Internal: "git spawn: {}", "git {args} failed: no answer within {} s"
// or "git {args} failed: {stderr tail}",
// the tail with URL credentials removed and key-shaped text redacted.
std::expected<void, CommandError> run_git(const std::filesystem::path& dir, const std::vector<std::string>& args);

// git's ref-name rules for a local branch name, plus no leading '-' (it would
// read as an option on a git command line).
bool is_safe_branch_name(std::string_view name);

}  // namespace zelk::desktop::git_ops
