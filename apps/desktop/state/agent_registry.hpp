#pragma once

#include <map>
#include <memory>

#include "zelk/core/provider.hpp"

namespace zelk::desktop {

namespace agents {
// The interface of one agent tool (kind, binary, build_args, env, parse_usage,
// collect_cost, check_installed); defined by the agents subsystem.
class AgentAdapter;
}  // namespace agents

// Provider → adapter, built once during start-up and read-only afterwards.
class AgentRegistry {
 public:
  using Map = std::map<core::Provider, std::shared_ptr<agents::AgentAdapter>>;

  AgentRegistry() = default;
  explicit AgentRegistry(Map adapters) : adapters_(std::move(adapters)) {}

  // nullptr when no adapter is registered for the provider.
  std::shared_ptr<agents::AgentAdapter> get(core::Provider p) const {
    auto it = adapters_.find(p);
    return it == adapters_.end() ? nullptr : it->second;
  }
  const Map& all() const { return adapters_; }

 private:
  Map adapters_;
};

}  // namespace zelk::desktop
