#pragma once

#include <cstddef>
#include <expected>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelk::core {

// A JSON document read strictly: object keys keep their order, and every key that
// repeats inside one object is recorded (as the JSON pointer of the repeated
// member) instead of silently overwriting the first.
struct StrictJson {
  nlohmann::ordered_json value;
  std::set<std::string> repeated;  // e.g. "/params/name"
};

// Fails on malformed text, trailing garbage, a NUL byte, or nesting deeper than max_depth.
std::expected<StrictJson, std::string> parse_strict_json(std::string_view text, std::size_t max_depth = 128);

// One JSON pointer step: "~" and "/" escaped as "~0" and "~1".
std::string json_pointer_step(std::string_view key);

}  // namespace zelk::core
