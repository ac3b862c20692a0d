#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "conflict/line_diff.hpp"
#include "ipc/command_error.hpp"

namespace zelk::desktop::conflict {

inline constexpr size_t kBinarySampleBytes = 4096;
inline constexpr size_t kLargeFileBytes = 512'000;

struct FileDiff {
  std::string file_path;
  std::string language;
  std::vector<DiffHunk> hunks;
  bool is_binary = false;
  bool is_large = false;
  uint64_t byte_size = 0;

  // snake_case keys in declaration order.
  nlohmann::ordered_json to_json() const;
};

// Language name of a path by its last component's extension; "text" otherwise.
std::string_view language_for_path(std::string_view path);

// More than half of the first 4,096 bytes are control bytes other than tab,
// line feed, vertical tab, form feed and carriage return.
bool looks_binary(std::string_view bytes);

// The checks on a relative worktree path, in order: not empty, not absolute, no `..` component.
std::expected<void, CommandError> check_file_path(std::string_view file_path);

// The working file against HEAD of the repository at `worktree`.
std::expected<FileDiff, CommandError> diff_worktree_file(const std::string& worktree, const std::string& file_path);

}  // namespace zelk::desktop::conflict
