/*
 * Maps command names to bodies and runs calls against that map. Argument text is parsed strictly
 * and passed to the call() for parsed arguments, which finds the body, settles the argument object
 * and turns exceptions into Internal errors. dispatch() wraps the same call in a job for the pool
 * or the current thread and hands the outcome to the callback. The map is read without a lock, so
 * registration has to end before other threads call in.
 */
#include "ipc/command_table.hpp"

#include <exception>

#include <fmt/format.h>

#include "state/app_state.hpp"
#include "state/runtime.hpp"

namespace zelk::desktop {

bool CommandTable::add(std::string name, CommandFn fn, CommandRuns runs) {
  // emplace leaves an existing entry as it is, so the first registration wins and the second gets
  // false.
  return commands_.emplace(std::move(name), Entry{std::move(fn), runs}).second;
}

bool CommandTable::contains(std::string_view name) const { return commands_.find(name) != commands_.end(); }

bool CommandTable::runs_inline(std::string_view name) const {
  auto it = commands_.find(name);
  // An unknown name gives false here, which is why dispatch() also asks contains().
  return it != commands_.end() && it->second.runs == CommandRuns::Inline;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  out.reserve(commands_.size());
  for (const auto& [name, fn] : commands_) out.push_back(name);
  return out;
}

CommandOutcome CommandTable::call(AppState& state, std::string_view name, const StrictJson& args,
                                  ChannelFactory* channels, std::stop_token stop) const {
  auto it = commands_.find(name);
  if (it == commands_.end()) return std::unexpected(CommandRejection::plain(fmt::format("command {} not found", name)));

  // Static, so the pointer taken below stays valid for the whole call; it is only read, so threads
  // can share it.
  static const nlohmann::ordered_json kEmpty = nlohmann::ordered_json::object();
  const nlohmann::ordered_json* object = &args.value;
  if (object->is_null()) {
    object = &kEmpty;
  } else if (!object->is_object()) {
    return std::unexpected(CommandRejection::plain(
        fmt::format("invalid args for command `{}`: expected a JSON object of named arguments", name)));
  }
  try {
    // Built inside the try, so an exception from decoding the arguments becomes Internal just like
    // one from the body.
    Args decoded(std::string(name), *object, args.repeated, channels, std::move(stop));
    return it->second.fn(state, decoded);
  } catch (const std::exception& e) {
    return std::unexpected(CommandError::internal(e.what()));
  } catch (...) {
    return std::unexpected(CommandError::internal("unknown failure"));
  }
}

CommandOutcome CommandTable::call(AppState& state, std::string_view name, std::string_view args_json,
                                  ChannelFactory* channels) const {
  // Parsing comes before the lookup, so broken JSON for an unknown name is reported as invalid
  // args.
  auto parsed = parse_strict_json(args_json.empty() ? std::string_view("{}") : args_json);
  if (!parsed) {
    return std::unexpected(
        CommandRejection::plain(fmt::format("invalid args for command `{}`: {}", name, parsed.error())));
  }
  return call(state, name, *parsed, channels);
}

void CommandTable::dispatch(std::shared_ptr<AppState> state, std::string name, StrictJson args,
                            std::shared_ptr<ChannelFactory> channels, CommandDone done, std::stop_token stop) const {
  // An unknown name is refused at once as well: call() answers it without any work.
  const bool inline_call = runs_inline(name) || !contains(name);
  // state is copied, not moved, because the spawn below still needs it.
  auto run = [this, state, name = std::move(name), args = std::move(args), channels = std::move(channels),
              done = std::move(done), stop = std::move(stop)]() mutable {
    // The stop is tested when the job starts, so a call cancelled while queued is still skipped.
    CommandOutcome outcome =
        stop.stop_requested()
            ? CommandOutcome(std::unexpected(CommandRejection::plain(fmt::format("command {} stopped", name))))
            : call(*state, name, args, channels.get(), stop);
    try {
      done(std::move(outcome));
    } catch (...) {
      // The reply path is the host's; a failure there must not take the pool (or the
      // main loop) down.
    }
  };
  if (inline_call) {
    run();
    return;
  }
  state->runtime->spawn(std::move(run));
}

}  // namespace zelk::desktop
