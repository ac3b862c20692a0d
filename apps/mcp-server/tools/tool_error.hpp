#pragma once
#include <string>

namespace zelk::mcp {

// The failure of a tool call: one message text.
struct ToolError {
  std::string message;
};

}  // namespace zelk::mcp
