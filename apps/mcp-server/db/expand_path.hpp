#pragma once
// Expansion of the configured db_path: environment references, then a leading tilde.
#include <expected>
#include <string>
#include <string_view>

namespace zelk::mcp {

// Error text: "error looking key '{name}' up: {reason}".
std::expected<std::string, std::string> expand_db_path(std::string_view configured);

}  // namespace zelk::mcp
