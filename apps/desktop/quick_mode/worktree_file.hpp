#pragma once

#include <expected>
#include <filesystem>
#include <variant>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::desktop::quick_mode {

// A file inside a task's worktree: the directory to start from and the path
// below it, one plain component at a time (no ".", "..", or empty parts).
struct WorktreeFile {
  std::filesystem::path root;
  std::vector<std::string> components;
};

// Where `file_path` lies below `worktree_path`. Both are canonicalised when both
// exist; otherwise the stored texts are compared, and a ".." component fails.
// nullopt-like failure (std::unexpected) when the file is not inside.
std::expected<WorktreeFile, std::monostate> locate_in_worktree(const std::filesystem::path& file_path,
                                                               const std::filesystem::path& worktree_path);

enum class WriteFailure { Outside, Io };

struct WriteError {
  WriteFailure failure;
  std::string message;
};

// Creates the missing directories below the root (mode 0777 less the umask) and
// replaces the file's content. Every step below the root refuses to follow a
// symbolic link, so a link planted inside the worktree cannot lead the write out.
std::expected<void, WriteError> write_worktree_file(const WorktreeFile& file, std::string_view content);

}  // namespace zelk::desktop::quick_mode
