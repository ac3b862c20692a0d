/*
 * Handles what the page can do with a task: finish it by approving, merging or discarding, control
 * it while it runs, and follow its output. Disposal goes to git_ops according to the decoded
 * variant. Cancel, pause and resume share supervise, which checks the id and the supervisor before
 * running the given operation. Attaching connects a page channel to the task's output stream and
 * returns at once with null, leaving the forwarding to the background runtime.
 */
#include "commands/task.hpp"

#include <variant>

#include "commands/task_args.hpp"
#include "git_ops/disposition.hpp"
#include "ipc/command_table.hpp"
#include "pty/attach.hpp"
#include "pty/forwarder.hpp"
#include "state/runtime.hpp"
#include "scheduler/supervisor.hpp"
#include "state/app_state.hpp"

namespace zelk::desktop {

namespace {

using Approve = DispositionParams::Approve;
using Merge = DispositionParams::Merge;
using Discard = DispositionParams::Discard;

CommandOutcome task_dispose(AppState& state, const Args& args) {
  auto params = args.get<DispositionParams>("params");
  if (!params) return std::unexpected(params.error());
  // Starts as a default value; each of the three branches below assigns it before it is read.
  std::expected<git_ops::DispositionOutcome, CommandError> outcome;
  if (const auto* a = std::get_if<Approve>(&params->value)) {
    outcome = git_ops::approve_task(state, a->task_id);
  } else if (const auto* d = std::get_if<Discard>(&params->value)) {
    outcome = git_ops::discard_task(state, d->task_id, d->typed_confirmation);
  } else {
    // The last branch assumes Merge: std::get throws if the variant holds something else, so a new
    // alternative needs its own branch above.
    const auto& m = std::get<Merge>(params->value);
    // merge_disposition takes a parsed id, so the text is converted here; the approve and discard
    // functions receive it as text.
    auto id = git_ops::parse_task_id(m.task_id);
    if (!id) return std::unexpected(id.error());
    outcome = git_ops::merge_disposition(state, *id, m.pr_title, m.pr_body, m.override_branch_protection);
  }
  if (!outcome) return std::unexpected(outcome.error());
  return git_ops::disposition_outcome_json(*outcome);
}

using SupervisorOp = core::CoreResult<void> (*)(TaskSupervisor&, const core::Ulid&);

// The supervisor's own failures reach the page as `core` errors; only the id check is a Validation.
CommandOutcome supervise(AppState& state, const Args& args, SupervisorOp op) {
  // The id is checked before the supervisor, so a malformed id gives the validation error even
  // when no supervisor is running.
  auto text = args.get<std::string>("id");
  if (!text) return std::unexpected(text.error());
  auto id = core::Ulid::parse(*text);
  if (!id) return std::unexpected(CommandError::validation("task_id", "task_id is not a valid ULID"));
  if (!state.supervisor) return std::unexpected(CommandError::internal("task supervisor is not running"));
  if (auto done = op(*state.supervisor, *id); !done) return std::unexpected(CommandError::from_core(done.error()));
  return nullptr;
}

CommandOutcome task_cancel(AppState& state, const Args& args) {
  // The three wrappers exist because the table takes handlers with two parameters; each one fixes
  // the operation that supervise runs.
  return supervise(state, args, scheduler::cancel_task);
}
CommandOutcome task_pause(AppState& state, const Args& args) { return supervise(state, args, scheduler::pause_task); }
CommandOutcome task_resume(AppState& state, const Args& args) {
  return supervise(state, args, scheduler::resume_task);
}

CommandOutcome task_set_column(AppState&, const Args& args) {
  auto id = args.get<std::string>("id");
  if (!id) return std::unexpected(id.error());
  auto column = args.get<std::string>("column");
  if (!column) return std::unexpected(column.error());
  return std::unexpected(CommandError::not_implemented("task_set_column"));
}

// Subscribes the page's channel to the task's output; the id is not looked up,
// and id errors reach the page as `core` errors.
CommandOutcome task_attach_stream(AppState& state, const Args& args) {
  auto text = args.get<std::string>("taskId");
  if (!text) return std::unexpected(text.error());
  // Read before the id is parsed, so a call with both a missing channel and a malformed id reports
  // the channel.
  auto channel = args.channel("onChunk");
  if (!channel) return std::unexpected(channel.error());
  auto id = core::Ulid::parse(*text);
  if (!id) {
    return std::unexpected(
        CommandError::from_core(core::CoreError::validation("task_id", "task_id is not a valid ULID")));
  }
  // Both are needed: the supervisor for the subscription, the runtime for the background work that
  // forwards it.
  if (!state.supervisor || !state.runtime) {
    return std::unexpected(CommandError::internal("task supervisor is not running"));
  }
  auto receiver = pty::subscribe_task_stream(state.supervisor, *id);
  // Receiver and channel are moved into the forwarder, so this handler keeps no hold on the stream
  // after it returns.
  pty::forward_task_stream(std::move(receiver), std::move(*channel), state.runtime->background());
  return nullptr;
}

}  // namespace

void register_task_commands(CommandTable& table) {
  table.add("task_dispose", task_dispose);
  table.add("task_cancel", task_cancel);
  table.add("task_pause", task_pause);
  table.add("task_resume", task_resume);
  table.add("task_set_column", task_set_column);
  table.add("task_attach_stream", task_attach_stream);
}

}  // namespace zelk::desktop
