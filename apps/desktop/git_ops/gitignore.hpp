#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace zelk::desktop::git_ops {

inline constexpr std::string_view kIgnoreLineZelk = ".zelk/";
inline constexpr std::string_view kIgnoreLineWorktrees = ".zelk/worktrees/";

// The text to append to a .gitignore holding `content` so that both ignore
// lines are present (empty when nothing is missing). Lines are compared after
// trimming blanks and a trailing "\r".
std::string gitignore_missing_suffix(std::string_view content);

struct GitignoreError {
  std::error_code code;
  std::string message;  // operating system's text, with the file named
};

// Makes sure `repo_dir/.gitignore` holds both ignore lines. Only ever appends:
// the existing bytes are kept as they are, and a failed write is cut back to
// the original length. A symlinked .gitignore is refused (git itself does not
// follow one). Returns whether the file was written.
std::expected<bool, GitignoreError> ensure_gitignore_entries(const std::filesystem::path& repo_dir);

}  // namespace zelk::desktop::git_ops
