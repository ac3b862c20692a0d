#include "pty/attach.hpp"

namespace zelk::desktop::pty {

std::unique_ptr<StreamReceiver> subscribe_task_stream(TaskSupervisor& supervisor, const core::Ulid& task_id) {
  return supervisor.streams.with([&](auto& map) {
    auto& entry = map[task_id];
    if (!entry) entry = std::make_shared<TaskStream>();
    return entry->subscribe();
  });
}

}  // namespace zelk::desktop::pty
