#pragma once

#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/args.hpp"
#include "ipc/channel.hpp"
#include "ipc/command_error.hpp"
#include "ipc/outcome.hpp"
#include "ipc/strict_json.hpp"

namespace zelk::desktop {

struct AppState;

// A command group registers its bodies:
//
//   CommandOutcome squad_get(AppState& state, const Args& args) {
//     auto id = args.get<std::string>("id");            // ArgError → plain-text refusal
//     if (!id) return std::unexpected(id.error());
//     auto row = state.db->query_optional("SELECT ... WHERE id = ?1", {*id});
//     if (!row) return std::unexpected(CommandError::db(row.error()));
//     return nlohmann::ordered_json{{"id", *id}};       // keys in declaration order
//   }
//   void register_squad_commands(CommandTable& t) { t.add("squad_get", squad_get); }
//
// A command body. Read the arguments first (in the order the command lists them)
// and return the first ArgError; then do the work.
using CommandFn = std::function<CommandOutcome(AppState&, const Args&)>;

// Called exactly once per dispatched call: on a runtime thread, or on the dispatching
// thread for an inline command.
using CommandDone = std::function<void(CommandOutcome)>;

// Where a dispatched call runs. Most commands may block (SQLite, libgit2, the network, a
// child) and run on the command pool. A command that only reads what is already in memory,
// takes no lock that a job may hold and does no I/O runs inline: it is answered on the
// dispatching thread (the window's main loop) without the hop to the pool and back.
enum class CommandRuns { OnPool, Inline };

// Name → command. Filled during start-up (register_all_commands), read-only after.
class CommandTable {
 public:
  // A second registration of one name is a programming error and is refused.
  bool add(std::string name, CommandFn fn, CommandRuns runs = CommandRuns::OnPool);
  bool contains(std::string_view name) const;
  bool runs_inline(std::string_view name) const;
  std::vector<std::string> names() const;

  // Runs the call in the calling thread: unknown name → "command {name} not found";
  // args that are not a JSON object (absent or null read as {}) → a plain-text
  // refusal; any exception → Internal.
  CommandOutcome call(AppState& state, std::string_view name, const StrictJson& args,
                      ChannelFactory* channels, std::stop_token stop = {}) const;
  // Same, from the args' JSON text.
  CommandOutcome call(AppState& state, std::string_view name, std::string_view args_json,
                      ChannelFactory* channels) const;

  // The entry point of the window and the runner: runs the call as its own job on
  // state->runtime's command pool, or at once for an inline command (an unknown name is
  // refused at once too). The table must outlive the runtime's jobs.
  // Once `stop` is requested a call that has not started is not run (done still
  // hears of it once), and a running one sees it in Args::stop_token().
  void dispatch(std::shared_ptr<AppState> state, std::string name, StrictJson args,
                std::shared_ptr<ChannelFactory> channels, CommandDone done, std::stop_token stop = {}) const;

 private:
  struct Entry {
    CommandFn fn;
    CommandRuns runs = CommandRuns::OnPool;
  };
  std::map<std::string, Entry, std::less<>> commands_;
};

}  // namespace zelk::desktop
