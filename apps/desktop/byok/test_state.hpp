#pragma once

// Test helper: a real AppState on a migrated SQLite file in a private temporary
// directory, with this subsystem's commands registered.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "ipc/command_table.hpp"
#include "state/app_state.hpp"
#include "zelk/testing/temp_dir.hpp"
#include "state/boot.hpp"

namespace zelk::desktop::testing {

using zelk::testing::TempDir;

class TestState {
 public:
  using Register = std::function<void(CommandTable&)>;
  using MakeTelemetry = std::function<std::shared_ptr<TelemetrySink>(const std::shared_ptr<db::DbPool>&)>;

  explicit TestState(Register reg, MakeTelemetry telemetry = nullptr) {
    BootOptions opts;
    opts.db_path = dir.path() / "db.sqlite";
    opts.make_telemetry = std::move(telemetry);
    opts.command_threads = 1;
    auto booted = boot_app_state(std::move(opts));
    if (!booted) std::abort();
    state = *booted;
    reg(table);
  }

  CommandOutcome call(const std::string& name, const nlohmann::ordered_json& args = nlohmann::ordered_json::object()) {
    return table.call(*state, name, args.dump(), nullptr);
  }

  // Every byte the database holds on disk (main file and write-ahead log).
  std::string db_bytes() const {
    std::string all;
    for (const char* suffix : {"", "-wal", "-journal"}) {
      std::ifstream in(dir.path() / (std::string("db.sqlite") + suffix), std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }

  TempDir dir;
  std::shared_ptr<AppState> state;
  CommandTable table;
};

// The rejection as the page would see it, for messages in assertions.
inline std::string rejection_text(const CommandOutcome& o) {
  if (o) return "<ok>";
  return o.error().to_json().dump();
}

}  // namespace zelk::desktop::testing
