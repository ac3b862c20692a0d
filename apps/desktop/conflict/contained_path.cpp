/*
 * Decides from the text alone whether a path stays under a root; symbolic links are not resolved.
 * Root and joined path go through the same normalisation and are then compared by component, so
 * `/repository` does not count as inside `/repo`.
 */
#include "conflict/contained_path.hpp"

#include <vector>

namespace zelk::desktop::conflict {
namespace {

// Components after lexical normalisation; false when `..` climbs above the start.
bool normalise(std::string_view path, std::vector<std::string_view>& parts) {
  size_t pos = 0;
  // `<=` also admits the empty piece after a trailing slash, which is then skipped.
  while (pos <= path.size()) {
    const size_t next = std::min(path.find('/', pos), path.size());
    const std::string_view piece = path.substr(pos, next - pos);
    pos = next + 1;
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
      continue;
    }
    parts.push_back(piece);
  }
  return true;
}

}  // namespace

std::string join_path(std::string_view root, std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  std::string out(root);
  if (!out.empty() && out.back() != '/') out += '/';
  out += path;
  return out;
}

std::optional<std::string> contained_path(std::string_view root, std::string_view path) {
  if (root.empty()) return std::nullopt;
  const bool absolute = root.front() == '/';
  std::vector<std::string_view> root_parts, parts;
  if (!normalise(root, root_parts)) return std::nullopt;
  // `parts` holds views into this string, so it must live until the result is built.
  const std::string joined = join_path(root, path);
  if (!normalise(joined, parts)) return std::nullopt;
  // Without this, root `repo` and path `/repo/a` would match component by component.
  if (absolute != (joined.front() == '/')) return std::nullopt;
  if (parts.size() < root_parts.size()) return std::nullopt;
  for (size_t i = 0; i < root_parts.size(); ++i) {
    if (parts[i] != root_parts[i]) return std::nullopt;
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  // Root `.` with path `.` leaves no components, and the result is `.` instead of an empty string.
  return out.empty() ? std::string(".") : out;
}

}  // namespace zelk::desktop::conflict
