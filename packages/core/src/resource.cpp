/*
 * Indexes declared resources by path so that different spellings of one path share an entry.
 * PathKey breaks a path into ranked components; ResourceIndex merges the intents of exact paths
 * under that key and keeps globs in a separate list. Lookups build the same key but never match
 * globs.
 */
#include "zelk/core/resource.hpp"

namespace zelk::core {

std::string_view intent_text(ResourceIntent i) {
  switch (i) {
    case ResourceIntent::Read: return "read";
    case ResourceIntent::Write: return "write";
    case ResourceIntent::ReadWrite: return "read_write";
    case ResourceIntent::Exclusive: return "exclusive";
  }
  return "";
}

std::optional<ResourceIntent> intent_from_text(std::string_view text) {
  for (auto i : {ResourceIntent::Read, ResourceIntent::Write, ResourceIntent::ReadWrite, ResourceIntent::Exclusive}) {
    if (intent_text(i) == text) return i;
  }
  return std::nullopt;
}

PathKey::PathKey(std::string_view path) {
  size_t i = 0;
  if (!path.empty() && path[0] == '/') {
    // The number ranks the kind of component: root 0, "." 1, ".." 2, a name 3. Thus "src//lib.rs"
    // and "src/./lib.rs/" both become (3, "src"), (3, "lib.rs").
    parts_.emplace_back(0, "/");
    while (i < path.size() && path[i] == '/') ++i;
  }
  bool first = parts_.empty();
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    const std::string_view comp = path.substr(i, j - i);
    if (comp == ".") {
      // Only a leading "." of a relative path counts.
      if (first) parts_.emplace_back(1, ".");
    } else if (comp == "..") {
      // Parent steps stay in the key, so "a/../b" and "b" are different paths.
      parts_.emplace_back(2, "..");
    } else if (!comp.empty()) {
      parts_.emplace_back(3, std::string(comp));
    }
    if (!comp.empty()) first = false;
    i = j;
    while (i < path.size() && path[i] == '/') ++i;
  }
}

ResourceIndex::ResourceIndex(const std::vector<DeclaredResource>& resources) {
  for (const auto& r : resources) {
    if (r.glob) {
      globs_.push_back(GlobEntry{r.path, r.intent});
      continue;
    }
    // An existing entry is left alone, so the first spelling stays in path while later records
    // only add intents.
    auto [it, inserted] = exact_.try_emplace(PathKey(r.path), ExactEntry{r.path, {}});
    it->second.intents.insert(r.intent);
  }
}

const ResourceIndex::ExactEntry* ResourceIndex::find(std::string_view path) const {
  const auto it = exact_.find(PathKey(path));
  return it == exact_.end() ? nullptr : &it->second;
}

}  // namespace zelk::core
