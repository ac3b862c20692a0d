#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "zelk/core/resource.hpp"

namespace zelk::desktop::conflict {

// Grade of an overlap; maxima follow this order.
enum class Severity { Low, Medium, High };

std::string_view severity_text(Severity s);  // "low", "medium", "high"
std::string_view severity_name(Severity s);  // "Low", "Medium", "High"

struct TaskNode {
  std::string id;  // "task:" + ULID
  std::string label;
};

struct FileNode {
  std::string id;  // "file:" + path
  std::string label;
  Severity severity;
};

using ConflictNode = std::variant<TaskNode, FileNode>;

struct ConflictLink {
  std::string source;
  std::string target;
  core::ResourceIntent intent;
  Severity severity;
};

struct ConflictGraph {
  std::vector<ConflictNode> nodes;  // task nodes first, then file nodes
  std::vector<ConflictLink> links;
  bool low_confidence = false;

  // {nodes, links, lowConfidence} as the front end reads it.
  nlohmann::ordered_json to_json() const;
  // Highest severity among the file nodes; Low when there is none.
  Severity max_file_severity() const;
};

}  // namespace zelk::desktop::conflict
