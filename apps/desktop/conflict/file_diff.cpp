/*
 * Compares one working file with its version in HEAD and turns the result into JSON. The working
 * file is read first; binary or oversized content returns early with flags and size but no hunks,
 * and HEAD is not read for it. Otherwise both texts go through lossy UTF-8 conversion into
 * build_hunks. diff_worktree_file does not call check_file_path, so a caller that wants those path
 * rules must apply them beforehand.
 */
#include "conflict/file_diff.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "conflict/head_blob.hpp"
#include "zelk/core/utf8.hpp"
#include "conflict/worktree_file.hpp"

namespace zelk::desktop::conflict {
namespace {

// Pieces between `/`; empty and `.` pieces are not components.
template <class F>
void for_each_component(std::string_view path, F&& f) {
  size_t pos = 0;
  while (pos <= path.size()) {
    const size_t next = std::min(path.find('/', pos), path.size());
    const std::string_view piece = path.substr(pos, next - pos);
    if (!piece.empty() && piece != ".") f(piece);
    pos = next + 1;
  }
}

// Keys are lower case because the lookup lowers the extension first. The array size has to follow
// the number of entries: too few would leave empty pairs at the end.
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kLanguages{{
    {"ts", "typescript"}, {"tsx", "typescript"}, {"js", "javascript"}, {"jsx", "javascript"},
    {"rs", "rust"},       {"py", "python"},      {"go", "go"},         {"sql", "sql"},
    {"json", "json"},     {"yaml", "yaml"},      {"yml", "yaml"},      {"toml", "toml"},
    {"md", "markdown"},   {"markdown", "markdown"}, {"html", "html"},  {"htm", "html"},
    {"css", "css"},       {"sh", "shell"},       {"bash", "shell"},
}};

}  // namespace

std::string_view language_for_path(std::string_view path) {
  std::string_view last;
  // Each component overwrites the one before, so a trailing slash does no harm: `dir.rs/` still
  // ends with `dir.rs`.
  for_each_component(path, [&](std::string_view piece) { last = piece; });
  const auto dot = last.rfind('.');
  // A leading dot (`.env`) or a final one (`notes.`) does not start an extension.
  if (last.empty() || dot == std::string_view::npos || dot == 0 || dot + 1 == last.size()) return "text";
  std::string ext(last.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [e, name] : kLanguages) {
    if (e == ext) return name;
  }
  return "text";
}

bool looks_binary(std::string_view bytes) {
  const std::string_view sample = bytes.substr(0, std::min(bytes.size(), kBinarySampleBytes));
  size_t control = 0;
  for (const char ch : sample) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control bytes
    // without this cast.
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x08 || (c >= 0x0E && c <= 0x1F)) ++control;
  }
  // Strictly more than half: 2 control bytes of 4 is text, 3 of 4 is binary, and an empty sample
  // is text since 0 > 0 is false.
  return 2 * control > sample.size();
}

std::expected<void, CommandError> check_file_path(std::string_view file_path) {
  if (file_path.empty()) return std::unexpected(CommandError::validation("file_path", "file_path must not be empty"));
  if (file_path.front() == '/') {
    return std::unexpected(CommandError::validation("file_path", "file_path must be relative to the worktree root"));
  }
  bool dotdot = false;
  // Compares whole components, so `src/..x` passes while `a//..//b` is refused.
  for_each_component(file_path, [&](std::string_view piece) { dotdot = dotdot || piece == ".."; });
  if (dotdot) {
    return std::unexpected(CommandError::validation("file_path", "file_path must not contain `..` segments"));
  }
  return {};
}

std::expected<FileDiff, CommandError> diff_worktree_file(const std::string& worktree, const std::string& file_path) {
  auto working = read_working_file(worktree, file_path, kLargeFileBytes, kBinarySampleBytes);
  if (!working) return std::unexpected(working.error());

  FileDiff out;
  out.file_path = file_path;
  out.byte_size = working->byte_size;
  out.is_binary = looks_binary(working->bytes);
  out.language = std::string(language_for_path(file_path));
  // Tested before the size, so a binary file of 2,000,000 bytes is reported as binary and not as
  // large.
  if (out.is_binary) return out;
  // A text of exactly 512,000 bytes is still diffed; one byte more makes it large.
  if (working->byte_size > kLargeFileBytes) {
    out.is_large = true;
    return out;
  }

  auto head = read_head_text(worktree, file_path);
  if (!head) return std::unexpected(head.error());
  // JSON output throws on invalid UTF-8 by default, so both sides are converted before their lines
  // are stored.
  out.hunks = build_hunks(core::utf8::lossy(*head), core::utf8::lossy(working->bytes));
  return out;
}

nlohmann::ordered_json FileDiff::to_json() const {
  using nlohmann::ordered_json;
  // An explicit array keeps `hunks` as `[]` for files without any, instead of null.
  ordered_json hunks_json = ordered_json::array();
  for (const auto& h : hunks) {
    ordered_json lines = ordered_json::array();
    for (const auto& l : h.lines) {
      ordered_json line = ordered_json::object();
      line["kind"] = diff_line_kind_text(l.kind);
      line["content"] = l.content;
      lines.push_back(std::move(line));
    }
    ordered_json hj = ordered_json::object();
    hj["old_start"] = h.old_start;
    hj["old_lines"] = h.old_lines;
    hj["new_start"] = h.new_start;
    hj["new_lines"] = h.new_lines;
    hj["lines"] = std::move(lines);
    hunks_json.push_back(std::move(hj));
  }
  ordered_json out = ordered_json::object();
  out["file_path"] = file_path;
  out["language"] = language;
  out["hunks"] = std::move(hunks_json);
  out["is_binary"] = is_binary;
  out["is_large"] = is_large;
  out["byte_size"] = byte_size;
  return out;
}

}  // namespace zelk::desktop::conflict
