#pragma once

#include "zelk/shell/shell.hpp"

#include <expected>
#include <memory>
#include <string>

namespace zelk::desktop {

struct AppState;
class CommandTable;

// What the setup hook leaves running for the life of the window.
struct DesktopSession {
  std::shared_ptr<AppState> state;
  std::shared_ptr<CommandTable> table;

  // After the main loop: waits for running commands, then drops the state (which ends
  // the MCP server child).
  void shutdown();
};

// The shell's setup hook: boots AppState (agent registry, database, telemetry) with the
// window's event sink, starts the MCP server, and hands every invoke of the page to the
// command table. A state that cannot boot ends the program with its error.
std::expected<void, std::string> setup_desktop(zelk::shell::ShellHandle& shell, DesktopSession& session);

}  // namespace zelk::desktop
