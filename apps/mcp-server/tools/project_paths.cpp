/*
 * Turns paths into lists of components and works on those lists, so that prefix tests respect
 * directory borders. A root is held in two forms: as stored, and as the canonical path the file
 * system gave at construction, which is absent when the root could not be resolved. The
 * containment checks resolve the links of the given path and compare it with the canonical form.
 * The relative forms try the stored spelling first and the canonical one second, so two spellings
 * of one file can end up equal.
 */
#include "tools/project_paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace zelk::mcp::tools {
namespace {

constexpr int kMaxLinkDepth = 40;  // as the kernel's own loop limit

std::string join_absolute(const std::vector<std::string>& parts, size_t n) {
  if (n == 0) return "/";
  std::string out;
  for (size_t i = 0; i < n; ++i) out += "/" + parts[i];
  return out;
}

std::string join_relative(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

// Compares whole components: root /a/b holds /a/b/c and /a/b itself, but not /a/bc, which a plain
// string prefix would accept.
bool starts_with(const std::vector<std::string>& path, const std::vector<std::string>& root) {
  return path.size() >= root.size() && std::equal(root.begin(), root.end(), path.begin());
}

// Walks from the file system root and keeps in current what is resolved so far. With /srv/cur/x
// and cur linking to rel, current goes from srv, cur to srv, rel, and x is then added. The depth
// counts nested links, not all the links met along a path.
std::vector<std::string> resolve(const std::vector<std::string>& parts, int depth) {
  std::vector<std::string> current;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& comp = parts[i];
    if (comp == "..") {
      if (!current.empty()) current.pop_back();
      continue;
    }
    current.push_back(comp);
    const std::string here = join_absolute(current, current.size());
    struct stat st {};
    // lstat looks at the entry itself. stat would follow the link, hide it from the test below and
    // report a dangling link as missing.
    if (::lstat(here.c_str(), &st) != 0) {
      // Nothing exists from here on: the rest is taken as written.
      current.insert(current.end(), parts.begin() + static_cast<long>(i) + 1, parts.end());
      return current;
    }
    if (!S_ISLNK(st.st_mode)) continue;
    if (depth >= kMaxLinkDepth) continue;  // a loop: leave the link unresolved
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(here.c_str(), buf, sizeof buf);
    if (n <= 0) continue;
    const std::string target(buf, static_cast<size_t>(n));
    current.pop_back();
    // An absolute target starts over from the root; a relative one continues from the directory
    // that holds the link, which is why the link's own name was popped first.
    std::vector<std::string> next = target.starts_with('/') ? std::vector<std::string>() : current;
    auto target_parts = path_components(target);
    next.insert(next.end(), target_parts.begin(), target_parts.end());
    current = resolve(next, depth + 1);
  }
  return current;
}

}  // namespace

std::vector<std::string> path_components(std::string_view path) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") out.emplace_back(part);
    start = slash + 1;
  }
  return out;
}

std::vector<std::string> resolve_links(const std::vector<std::string>& parts) { return resolve(parts, 0); }

// The member order in the class matters: stored_parts_ is built from stored_, so stored_ must be
// declared before it.
ProjectRoot::ProjectRoot(std::string stored) : stored_(std::move(stored)), stored_parts_(path_components(stored_)) {
  char buf[PATH_MAX];
  if (::realpath(stored_.c_str(), buf)) canonical_ = path_components(buf);
}

bool ProjectRoot::holds_absolute(std::string_view path) const {
  const auto given = path_components(path);
  const auto resolved = resolve_links(given);
  if (canonical_) return starts_with(resolved, *canonical_);
  // A root that does not exist has no links to escape through: compare as written.
  return starts_with(given, stored_parts_) || starts_with(resolved, stored_parts_);
}

bool ProjectRoot::relative_escapes(std::string_view path) const {
  if (!canonical_) return false;
  auto full = *canonical_;
  auto rel = path_components(path);
  full.insert(full.end(), rel.begin(), rel.end());
  return !starts_with(resolve_links(full), *canonical_);
}

std::optional<std::vector<std::string>> ProjectRoot::strip_root(const std::vector<std::string>& parts) const {
  auto rest = [](const std::vector<std::string>& p, size_t n) {
    return std::vector<std::string>(p.begin() + static_cast<long>(n), p.end());
  };
  // The root "/" has no components and would match every path, hence the test for empty here and
  // on the canonical form; absolute paths under such a root stay absolute.
  if (!stored_parts_.empty() && starts_with(parts, stored_parts_)) return rest(parts, stored_parts_.size());
  if (canonical_ && !canonical_->empty()) {
    const auto resolved = resolve_links(parts);
    if (starts_with(resolved, *canonical_)) return rest(resolved, canonical_->size());
  }
  return std::nullopt;
}

std::string ProjectRoot::relative_form(std::string_view path) const {
  const auto parts = path_components(path);
  if (!path.starts_with('/')) return join_relative(parts);
  if (auto rel = strip_root(parts)) return join_relative(*rel);
  return join_absolute(parts, parts.size());
}

std::string ProjectRoot::relative_pattern(std::string_view pattern) const {
  if (!pattern.starts_with('/')) return std::string(pattern);
  const auto parts = path_components(pattern);
  size_t literal = 0;
  while (literal < parts.size() && parts[literal].find_first_of("*?[") == std::string::npos) ++literal;
  std::vector<std::string> head(parts.begin(), parts.begin() + static_cast<long>(literal));
  auto rel = strip_root(head);
  if (!rel) return std::string(pattern);
  rel->insert(rel->end(), parts.begin() + static_cast<long>(literal), parts.end());
  return join_relative(*rel);
}

}  // namespace zelk::mcp::tools
