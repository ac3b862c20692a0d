#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "ipc/command_error.hpp"

namespace zelk::desktop::conflict {

struct WorkingFile {
  std::string bytes;       // the whole file, or only its first bytes when `partial`
  uint64_t byte_size = 0;  // length of the file; 0 when it does not exist
  bool partial = false;    // longer than the read limit: `bytes` holds at least the sample
};

// Reads `rel` beneath `worktree` without leaving it: a symlink on the way that
// points outside is refused, and a symlink as the last component is read as its
// target text (the way git stores it). A file that does not exist reads as empty.
// Files longer than `full_read_limit` are not read past their first `sample_bytes`.
std::expected<WorkingFile, CommandError> read_working_file(const std::string& worktree, std::string_view rel,
                                                           size_t full_read_limit, size_t sample_bytes);

// Same, without the kernel's beneath-resolution (the walk used when openat2 is
// unavailable, as under some seccomp filters): every symlinked directory on the
// way is refused.
std::expected<WorkingFile, CommandError> read_working_file_by_walk(const std::string& worktree, std::string_view rel,
                                                                   size_t full_read_limit, size_t sample_bytes);

inline constexpr std::string_view kOutsideWorktree = "file_path resolves outside the worktree";

}  // namespace zelk::desktop::conflict
