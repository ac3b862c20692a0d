#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelk/core/time.hpp"
#include "zelk/core/ulid.hpp"

namespace zelk::core {

// What a task does to a resource, in this order.
enum class ResourceIntent { Read, Write, ReadWrite, Exclusive };

std::string_view intent_text(ResourceIntent i);  // read, write, read_write, exclusive
std::optional<ResourceIntent> intent_from_text(std::string_view text);

struct DeclaredResource {
  Ulid id;
  Ulid task_id;
  std::string path;
  ResourceIntent intent = ResourceIntent::Read;
  bool glob = false;
  bool exclusive = false;
  DateTime declared_at;
};

// A path split into file-system components: repeated and trailing separators and
// `.` components after the first do not count. Ordered component by component.
class PathKey {
 public:
  explicit PathKey(std::string_view path);
  friend bool operator==(const PathKey&, const PathKey&) = default;
  friend auto operator<=>(const PathKey&, const PathKey&) = default;

 private:
  // (rank, text): root < "." < ".." < a normal name.
  std::vector<std::pair<int, std::string>> parts_;
};

// Built from declared resources; looks only at path, glob and intent.
class ResourceIndex {
 public:
  struct GlobEntry {
    std::string pattern;
    ResourceIntent intent;
  };
  struct ExactEntry {
    std::string path;  // as written in the first record that brought it
    std::set<ResourceIntent> intents;
  };

  ResourceIndex() = default;
  explicit ResourceIndex(const std::vector<DeclaredResource>& resources);

  const std::vector<GlobEntry>& globs() const { return globs_; }
  const std::map<PathKey, ExactEntry>& exact() const { return exact_; }
  const ExactEntry* find(std::string_view path) const;

 private:
  std::vector<GlobEntry> globs_;
  std::map<PathKey, ExactEntry> exact_;
};

}  // namespace zelk::core
