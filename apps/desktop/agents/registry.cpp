/*
 * Creates the adapters and hands them out as a read-only shared registry. A new adapter class
 * becomes reachable through the registry only once it is added here.
 */
#include "agents/registry.hpp"

#include "agents/adapters.hpp"

namespace zelk::desktop::agents {

std::shared_ptr<const AgentRegistry> make_agent_registry() {
  AgentRegistry::Map map;
  auto put = [&map](std::shared_ptr<AgentAdapter> a) {
    // The key comes from the adapter itself, so it cannot disagree with kind().
    auto k = a->kind();
    map.emplace(k, std::move(a));
  };
  put(std::make_shared<ClaudeCodeAdapter>());
  put(std::make_shared<CodexCliAdapter>());
  put(std::make_shared<CursorCliAdapter>());
  put(std::make_shared<AiderAdapter>());
  put(std::make_shared<ClineAdapter>());
  put(std::make_shared<OpenCodeAdapter>());
  put(std::make_shared<OllamaAdapter>());
  return std::make_shared<const AgentRegistry>(std::move(map));
}

}  // namespace zelk::desktop::agents
