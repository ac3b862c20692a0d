/*
 * Connects the shared adapter operations to the free functions behind them, passing the concrete
 * class's kind() and binary().
 */
#include "agents/adapters.hpp"
#include "agents/check_installed.hpp"

namespace zelk::desktop::agents {

core::CoreResult<CostRecord> RealAdapter::collect_cost(const RunRecord& run) const {
  return cost_record_from_run(kind(), run);
}

core::CoreResult<void> RealAdapter::check_installed() const { return check_installed_on_path(binary()); }

}  // namespace zelk::desktop::agents
