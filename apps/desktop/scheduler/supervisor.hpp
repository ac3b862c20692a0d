#pragma once

#include "state/task_supervisor.hpp"
#include "zelk/core/error.hpp"
#include "zelk/core/ulid.hpp"

namespace zelk::desktop::scheduler {

// Removes the task's running job and aborts it, drops its child entry (no signal
// is sent), logs and queues `task_cancelled`. Validation "task_id" / "no running
// task with that id" when nothing runs for it.
core::CoreResult<void> cancel_task(TaskSupervisor& supervisor, const core::Ulid& task_id);

// Suspending and continuing a child are not supported yet: with an active child
// these answer NotImplemented, without one Validation "task_id" / "no active child for task".
core::CoreResult<void> pause_task(TaskSupervisor& supervisor, const core::Ulid& task_id);
core::CoreResult<void> resume_task(TaskSupervisor& supervisor, const core::Ulid& task_id);

}  // namespace zelk::desktop::scheduler
