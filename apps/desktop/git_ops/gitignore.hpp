#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace zelk::desktop::git_ops {

inline constexpr std::string_view kIgnoreLineZelk = ".zelk/";
inline constexpr std::string_view kIgnoreLineWorktrees = ".zelk/worktrees/";

// The text to append to an ignore file holding `content` so that both ignore
// lines are present (empty when nothing is missing). Lines are compared after
// trimming blanks and a trailing "\r".
std::string gitignore_missing_suffix(std::string_view content);

struct GitignoreError {
  std::error_code code;
  std::string message;  // operating system's text, with the file named
};

// Makes sure `file` holds both ignore lines. Only ever appends: the existing
// bytes are kept as they are, and a failed write is cut back to the original
// length. A symlinked file is refused (git itself does not follow one). Returns
// whether the file was written.
std::expected<bool, GitignoreError> ensure_ignore_entries(const std::filesystem::path& file);

// The same for the repository's own exclude file, `info/exclude` in its common
// git directory (`git_common_dir`, as libgit2 reports it for a work tree with a
// .git directory or a .git file). Registering a repository writes here rather
// than to .gitignore so that the working tree stays clean. `info` is created
// when missing and refused when it is a link.
std::expected<bool, GitignoreError> ensure_exclude_entries(const std::filesystem::path& git_common_dir);

}  // namespace zelk::desktop::git_ops
