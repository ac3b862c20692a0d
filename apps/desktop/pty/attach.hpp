#pragma once

#include <memory>

#include "state/task_supervisor.hpp"
#include "pty/task_stream.hpp"

namespace zelk::desktop::pty {

// Under the streams lock: the task's broadcast (created on first use) and a new
// receiver at its current end. When the receiver goes and the broadcast then has no
// receiver left and no holder but the map, it is dropped from the map.
std::unique_ptr<StreamReceiver> subscribe_task_stream(const std::shared_ptr<TaskSupervisor>& supervisor,
                                                      const core::Ulid& task_id);

}  // namespace zelk::desktop::pty
