#pragma once
// What the JSON library's plain reader sees in a text, walked event by event: the facts the
// server's own reader is checked against (keys twice, nesting, number of values).
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::mcp::fuzzing {

struct PlainReading {
  bool parsed = false;  // one value with only white space after it (up to a NUL, if any)
  nlohmann::json value;
  bool repeated = false;  // a key twice in one object, compared as decoded text
  size_t depth = 0;
  size_t elements = 0;  // values of every kind, containers included
};

inline PlainReading read_plainly(std::string_view text) {
  using json = nlohmann::json;
  PlainReading out;
  std::vector<std::set<std::string>> keys;  // one set per open object
  std::vector<bool> is_object;
  size_t depth = 0;
  auto walk = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        ++out.elements;
        out.depth = std::max(out.depth, ++depth);
        is_object.push_back(event == json::parse_event_t::object_start);
        if (is_object.back()) keys.emplace_back();
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        --depth;
        if (is_object.back()) keys.pop_back();
        is_object.pop_back();
        break;
      case json::parse_event_t::key:
        if (!keys.back().insert(parsed.get<std::string>()).second) out.repeated = true;
        break;
      case json::parse_event_t::value: ++out.elements; break;
    }
    return true;
  };
  out.value = json::parse(text, walk, false);
  out.parsed = !out.value.is_discarded();
  return out;
}

}  // namespace zelk::mcp::fuzzing
