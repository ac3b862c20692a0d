/*
 * Supplies Claude Code's fixed argument list, which does not contain the prompt, and its key
 * variable; token usage is not read from the output.
 */
#include "agents/adapters.hpp"

namespace zelk::desktop::agents {

std::vector<std::string> ClaudeCodeAdapter::build_args([[maybe_unused]] std::string_view prompt) const { return {"--print"}; }

EnvPairs ClaudeCodeAdapter::env(std::string_view key) const { return {{"ANTHROPIC_API_KEY", std::string(key)}}; }

std::optional<AgentUsage> ClaudeCodeAdapter::parse_usage(std::string_view) const { return std::nullopt; }

}  // namespace zelk::desktop::agents
