/*
 * Builds the command line and environment for a model run through Ollama. Both take their setting
 * from this process's environment or a built-in default, so a changed variable takes effect on the
 * next call. The key is ignored and no usage is read.
 */
#include <cstdlib>

#include "agents/adapters.hpp"
#include "zelk/core/utf8.hpp"

namespace zelk::desktop::agents {

namespace {
// Set and valid UTF-8 (empty included), else the fallback.
std::string env_or(const char* name, std::string_view fallback) {
  const char* v = std::getenv(name);
  if (v != nullptr && core::utf8::is_valid(v)) return v;
  return std::string(fallback);
}
}  // namespace

std::vector<std::string> OllamaAdapter::build_args(std::string_view prompt) const {
  return {"run", env_or("ZELK_OLLAMA_MODEL", kDefaultOllamaModel), std::string(prompt)};
}

EnvPairs OllamaAdapter::env(std::string_view) const {
  return {{"OLLAMA_HOST", env_or("OLLAMA_HOST", kDefaultOllamaHost)}};
}

std::optional<AgentUsage> OllamaAdapter::parse_usage(std::string_view) const { return std::nullopt; }

}  // namespace zelk::desktop::agents
