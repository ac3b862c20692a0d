/*
 * Supplies Cline's headless command line, with the prompt unchanged as one argument, and its key
 * variable; no token usage is read from the output.
 */
#include "agents/adapters.hpp"

namespace zelk::desktop::agents {

std::vector<std::string> ClineAdapter::build_args([[maybe_unused]] std::string_view prompt) const { return {"--headless", "--task", std::string(prompt)}; }

EnvPairs ClineAdapter::env(std::string_view key) const { return {{"OPENAI_API_KEY", std::string(key)}}; }

std::optional<AgentUsage> ClineAdapter::parse_usage(std::string_view) const { return std::nullopt; }

}  // namespace zelk::desktop::agents
