#pragma once

#include <memory>

#include "state/agent_registry.hpp"

namespace zelk::desktop::agents {

// One instance of each real adapter under its own provider.
std::shared_ptr<const AgentRegistry> make_agent_registry();

}  // namespace zelk::desktop::agents
