#include "pty/attach.hpp"

namespace zelk::desktop::pty {

std::unique_ptr<StreamReceiver> subscribe_task_stream(const std::shared_ptr<TaskSupervisor>& supervisor,
                                                      const core::Ulid& task_id) {
  auto receiver = supervisor->streams.with([&](auto& map) {
    auto& entry = map[task_id];
    if (!entry) entry = std::make_shared<TaskStream>();
    return entry->subscribe();
  });
  receiver->set_on_drop([weak = std::weak_ptr<TaskSupervisor>(supervisor), task_id] {
    auto live = weak.lock();
    if (!live) return;
    live->streams.with([&](auto& map) {
      auto it = map.find(task_id);
      // A task's runner or another subscriber keeps it; otherwise nothing would ever send.
      if (it != map.end() && it->second.use_count() == 1 && it->second->receiver_count() == 0) map.erase(it);
    });
  });
  return receiver;
}

}  // namespace zelk::desktop::pty
