/*
 * Supplies the Cursor command line, which is fixed and leaves out the prompt, and its key
 * variable; usage is not read.
 */
#include "agents/adapters.hpp"

namespace zelk::desktop::agents {

std::vector<std::string> CursorCliAdapter::build_args([[maybe_unused]] std::string_view prompt) const { return {"--print"}; }

EnvPairs CursorCliAdapter::env(std::string_view key) const { return {{"CURSOR_API_KEY", std::string(key)}}; }

std::optional<AgentUsage> CursorCliAdapter::parse_usage(std::string_view) const { return std::nullopt; }

}  // namespace zelk::desktop::agents
