#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zelk::desktop::hooks {

struct HookProcessOutcome {
  int32_t exit_code = -1;
  std::string stdout_tail;
  std::string stderr_tail;
};

// Runs `sh -c command` in `cwd` with the child environment, stdin from
// /dev/null, in a process group of its own. On time-out the whole group is
// killed so nothing it started outlives the run. `configured_timeout` is what
// the time-out message names.
HookProcessOutcome run_hook_process(const std::string& command, const std::string& cwd,
                                    std::chrono::seconds timeout, uint32_t configured_timeout);

}  // namespace zelk::desktop::hooks
