#pragma once
// JSON read from outside: one value within a nesting depth and a count of values, refused
// before its tree grows past that size. Errors never quote the input.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace zelk::mcp {

std::expected<nlohmann::json, std::string> parse_bounded_json(std::string_view text, size_t max_depth,
                                                              size_t max_elements);

}  // namespace zelk::mcp
