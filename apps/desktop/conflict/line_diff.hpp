#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::desktop::conflict {

enum class DiffLineKind { Context, Added, Removed };

std::string_view diff_line_kind_text(DiffLineKind kind);  // context, added, removed

struct DiffLine {
  DiffLineKind kind;
  std::string content;  // without one trailing `\n`; a `\r` stays
  bool operator==(const DiffLine&) const = default;
};

struct DiffHunk {
  uint32_t old_start = 0;
  uint32_t old_lines = 0;
  uint32_t new_start = 0;
  uint32_t new_lines = 0;
  std::vector<DiffLine> lines;
};

inline constexpr size_t kContextLines = 3;

// Lines end after `\n`, `\r\n` or a lone `\r`; the terminator stays on the line.
std::vector<std::string_view> split_lines(std::string_view text);

// One edit of a minimal script: `Keep` pairs old[a] with new[b].
struct EditOp {
  enum Kind { Keep, Delete, Insert } kind;
  size_t a;
  size_t b;
};

// A minimal line edit script (Myers, linear space, no cost limit); within each
// change block deletions come before insertions.
std::vector<EditOp> myers_edit_script(const std::vector<std::string_view>& old_lines,
                                      const std::vector<std::string_view>& new_lines);

// Hunks of the line diff of two texts with kContextLines lines of context.
std::vector<DiffHunk> build_hunks(std::string_view old_text, std::string_view new_text);

}  // namespace zelk::desktop::conflict
