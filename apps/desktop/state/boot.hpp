#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "state/app_state.hpp"

namespace zelk::desktop {

// What each start-up step that other subsystems own contributes.
struct BootOptions {
  // Default: ~/.zelk/db.sqlite (the directory is created when missing).
  std::optional<std::filesystem::path> db_path;
  // Default: events are dropped.
  std::shared_ptr<EventSink> events;
  // Default: every provider unmapped.
  std::function<std::shared_ptr<const AgentRegistry>()> make_agents;
  // Default, and when it returns null: the discarding stub.
  std::function<std::shared_ptr<TelemetrySink>(const std::shared_ptr<db::DbPool>&)> make_telemetry;
  std::size_t command_threads = 0;
};

struct BootError {
  std::string message;  // "open database at /home/u/.zelk/db.sqlite: unable to open database file"
};

// Opens (creating when missing) and migrates the database, then builds the state.
// A database that cannot be opened or migrated ends start-up with the error.
std::expected<std::shared_ptr<AppState>, BootError> boot_app_state(BootOptions options);

}  // namespace zelk::desktop
