#pragma once
// Paths that agents declare, seen from their project's root: whether they stay inside it
// (symbolic links followed, dangling ones too) and one root-relative form for comparing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::mcp::tools {

// Components split at '/', without empty and '.' parts.
std::vector<std::string> path_components(std::string_view path);

// An absolute path (as components) with every symbolic link resolved as far as the file
// system has it: a link whose target does not exist resolves to that target, and the part
// past the last existing entry stays as written. `..` after a resolved prefix goes up.
std::vector<std::string> resolve_links(const std::vector<std::string>& parts);

class ProjectRoot {
 public:
  explicit ProjectRoot(std::string stored);
  const std::string& stored() const { return stored_; }

  // An absolute path lies under the root: compared with the canonical root after its own
  // links are resolved, or as written when the root does not exist.
  bool holds_absolute(std::string_view path) const;
  // A relative path whose links lead out of the root (false when the root does not exist).
  bool relative_escapes(std::string_view path) const;
  // The path relative to the root when it lies under it (directly, or through links to
  // the root), with `.` and repeated separators dropped; other paths normalised alike.
  std::string relative_form(std::string_view path) const;
  // A glob pattern whose literal leading components name the root, made relative the same way.
  std::string relative_pattern(std::string_view pattern) const;

 private:
  std::optional<std::vector<std::string>> strip_root(const std::vector<std::string>& parts) const;
  std::string stored_;
  std::vector<std::string> stored_parts_;
  std::optional<std::vector<std::string>> canonical_;
};

}  // namespace zelk::mcp::tools
