/*
 * Cancels, pauses and resumes tasks through the supervisor's two locked maps, running jobs and
 * child processes. Cancelling works from the running map and clears the child entry along with it;
 * pausing and resuming look at the child map alone and end in an error either way.
 */
#include "scheduler/supervisor.hpp"

#include <string_view>

#include "telemetry/queue.hpp"
#include "zelk/core/log.hpp"

namespace zelk::desktop::scheduler {

namespace {

constexpr std::string_view kLogTarget = "zelk_desktop::scheduler::supervisor";

// The answer holds for the moment of the call; the lock on children is gone once it returns.
bool has_child(TaskSupervisor& supervisor, const core::Ulid& task_id) {
  return supervisor.children.with([&](auto& children) { return children.contains(task_id); });
}

// plan is the operation's name and becomes the text of the not-implemented error.
core::CoreResult<void> child_control(TaskSupervisor& supervisor, const core::Ulid& task_id, std::string_view plan) {
  if (!has_child(supervisor, task_id))
    return std::unexpected(core::CoreError::validation("task_id", "no active child for task"));
  return std::unexpected(core::CoreError::not_implemented(std::string(plan)));
}

}  // namespace

core::CoreResult<void> cancel_task(TaskSupervisor& supervisor, const core::Ulid& task_id) {
  // `running` is held throughout, `children` only inside it: the one lock order.
  return supervisor.running.with([&](auto& running) -> core::CoreResult<void> {
    // extract finds and removes the entry in one step, so a second cancel of the same task gets
    // the validation error and does not abort twice.
    auto node = running.extract(task_id);
    if (node.empty()) return std::unexpected(core::CoreError::validation("task_id", "no running task with that id"));
    std::shared_ptr<AbortHandle> handle = std::move(node.mapped());
    if (handle) handle->abort();
    // Erasing an absent id does nothing, so a task without a child cancels the same way.
    supervisor.children.with([&](auto& children) { children.erase(task_id); });
    const auto id_text = task_id.to_string();
    core::log::info(kLogTarget, "cancelled task via AbortHandle", {{"task_id", id_text}});
    if (supervisor.telemetry) telemetry_enqueue(*supervisor.telemetry, "task_cancelled", {{"task_id", id_text}});
    handle.reset();
    return {};
  });
}

core::CoreResult<void> pause_task(TaskSupervisor& supervisor, const core::Ulid& task_id) {
  return child_control(supervisor, task_id, "pause_task");
}

core::CoreResult<void> resume_task(TaskSupervisor& supervisor, const core::Ulid& task_id) {
  return child_control(supervisor, task_id, "resume_task");
}

}  // namespace zelk::desktop::scheduler
