/*
 * Turns a conflict graph into the JSON object the page reads and finds the highest grade among its
 * file nodes. Serialization walks the nodes, then the links, picks the task or file shape by the
 * variant's active alternative, and writes grades in lower case. Both operations only read the
 * graph.
 */
#include "conflict/graph.hpp"

#include <algorithm>

#include "zelk/core/utf8.hpp"

namespace zelk::desktop::conflict {

std::string_view severity_text(Severity s) {
  switch (s) {
    case Severity::Low: return "low";
    case Severity::Medium: return "medium";
    case Severity::High: return "high";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "low";
}

std::string_view severity_name(Severity s) {
  switch (s) {
    case Severity::Low: return "Low";
    case Severity::Medium: return "Medium";
    case Severity::High: return "High";
  }
  return "Low";
}

// Stored names and paths are not checked for UTF-8; the page must get valid text.
nlohmann::ordered_json ConflictGraph::to_json() const {
  using nlohmann::ordered_json;
  ordered_json out = ordered_json::object();
  ordered_json jnodes = ordered_json::array();
  for (const auto& n : nodes) {
    ordered_json j = ordered_json::object();
    if (const auto* t = std::get_if<TaskNode>(&n)) {
      j["kind"] = "task";
      j["id"] = core::utf8::lossy(t->id);
      j["label"] = core::utf8::lossy(t->label);
    } else {
      // std::get throws for any other alternative, so a third node type needs its own branch
      // before this one.
      const auto& f = std::get<FileNode>(n);
      j["kind"] = "file";
      j["id"] = core::utf8::lossy(f.id);
      j["label"] = core::utf8::lossy(f.label);
      j["severity"] = severity_text(f.severity);
    }
    jnodes.push_back(std::move(j));
  }
  ordered_json jlinks = ordered_json::array();
  for (const auto& l : links) {
    ordered_json j = ordered_json::object();
    j["source"] = l.source;
    j["target"] = core::utf8::lossy(l.target);
    j["intent"] = core::intent_text(l.intent);
    j["severity"] = severity_text(l.severity);
    jlinks.push_back(std::move(j));
  }
  out["nodes"] = std::move(jnodes);
  out["links"] = std::move(jlinks);
  out["lowConfidence"] = low_confidence;
  return out;
}

Severity ConflictGraph::max_file_severity() const {
  Severity max = Severity::Low;
  for (const auto& n : nodes) {
    // Enumerators compare in declaration order: Medium, Low, High ends at High.
    if (const auto* f = std::get_if<FileNode>(&n)) max = std::max(max, f->severity);
  }
  return max;
}

}  // namespace zelk::desktop::conflict
