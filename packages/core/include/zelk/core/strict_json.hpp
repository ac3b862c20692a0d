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

// Limits every JSON text from outside the program is read under.
inline constexpr std::size_t kMaxOutsideJsonBytes = 8u << 20;
inline constexpr std::size_t kMaxOutsideJsonDepth = 128;
struct JsonLimits {
  std::size_t max_bytes = kMaxOutsideJsonBytes;
  std::size_t max_depth = kMaxOutsideJsonDepth;
};

// The one reading of JSON that comes from outside (a page, a host's answer, an agent's
// output, a file the user can edit): exactly one value with nothing but white space after
// it, no NUL byte, no key repeated inside an object (refused as "duplicate field `key`"),
// within the limits. Object keys keep their order. Errors never quote the input beyond
// the first 100 bytes of a repeated key.
std::expected<nlohmann::ordered_json, std::string> parse_outside_json(std::string_view text, JsonLimits limits = {});
// The same rule, for readers that look members up in a plain (key-sorted) document.
std::expected<nlohmann::json, std::string> parse_outside_json_sorted(std::string_view text, JsonLimits limits = {});

// One JSON pointer step: "~" and "/" escaped as "~0" and "~1".
std::string json_pointer_step(std::string_view key);

}  // namespace zelk::core
