#pragma once
// The eleven tools in `tools/list` order and the dispatcher of `tools/call`.
#include "server/context.hpp"
#include "tools/params.hpp"
#include "error.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <expected>
#include <string_view>

namespace zelk::mcp {

struct ToolEntry {
  std::string_view name;
  std::string_view description;
  const RecordSpec& (*params)();
};

extern const std::array<ToolEntry, 11> kToolTable;

// Takes the arguments over: the tool's record is filled by moving out of them.
std::expected<nlohmann::json, Error> dispatch_tool_call(const ServerContext& ctx, std::string_view name,
                                                        nlohmann::json arguments);

}  // namespace zelk::mcp
