/*
 * Supplies OpenCode's run command, with the prompt unchanged as one argument, and its key
 * variable; no token usage is read from the output.
 */
#include "agents/adapters.hpp"

namespace zelk::desktop::agents {

std::vector<std::string> OpenCodeAdapter::build_args([[maybe_unused]] std::string_view prompt) const { return {"run", "--message", std::string(prompt)}; }

EnvPairs OpenCodeAdapter::env(std::string_view key) const { return {{"OPENAI_API_KEY", std::string(key)}}; }

std::optional<AgentUsage> OpenCodeAdapter::parse_usage(std::string_view) const { return std::nullopt; }

}  // namespace zelk::desktop::agents
