#pragma once
// JSON read from outside, by one strict rule: one value with nothing but white space after
// it, no NUL byte, no key twice in one object, within a nesting depth and a count of values
// (refused before the tree grows past that size). Errors never quote the input, except a
// repeated key, which is named (its head only).
#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace zelk::mcp {

struct JsonRefusal {
  std::string message;
  // The text is well-formed JSON, but an object holds a key twice: a request the server
  // does not take, rather than text it cannot read.
  bool repeated_key = false;
};

std::expected<nlohmann::json, JsonRefusal> parse_bounded_json(std::string_view text, size_t max_depth,
                                                              size_t max_elements);

}  // namespace zelk::mcp
