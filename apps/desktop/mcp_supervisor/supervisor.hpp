#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include "mcp_supervisor/health.hpp"
#include "state/mcp_service.hpp"
#include "zelk/shell/sidecar.hpp"

namespace zelk::desktop {

// Delivers a native event to the page (AppState's sink; the headless runner prints it).
using McpEventSink = std::function<void(std::string_view name, const nlohmann::ordered_json& payload)>;

// Starts zelk-mcp-server as the shell's companion program and watches it through the
// sidecar's events. The child gets no arguments, the desktop's environment minus the
// withheld secrets, a stdin pipe that is held open and never written (the server serves
// until end of input); its output lines are ignored, and the non-empty lines of its
// stderr are logged under zelk.mcp.supervisor. There is no restart.
//
// Health: stopped -> starting -> running once the child has lived through the
// grace period, or failed when it cannot be started or exits within the grace.
// A later exit moves running to stopped (exit status 0) or failed. Every
// transition is emitted as mcp:health; replay_health() emits the current state again
// for a page that starts listening late.
class McpSupervisor final : public McpService {
 public:
  struct Options {
    std::filesystem::path binary;
    std::chrono::milliseconds grace{1000};
  };

  McpSupervisor(McpEventSink sink, Options options);
  ~McpSupervisor() override;  // closes the child's stdin, waits briefly, then terminates it
  McpSupervisor(const McpSupervisor&) = delete;
  McpSupervisor& operator=(const McpSupervisor&) = delete;

  // zelk-mcp-server in the directory of the running executable (/proc/self/exe);
  // PATH is never searched. The window program names it from the bundle configuration.
  static std::expected<std::filesystem::path, std::string> default_binary();

  // Spawns the child; the transition to running or failed follows on a watcher
  // thread. A spawn failure is logged, moves health to failed and is returned.
  // Only the first call starts anything.
  std::expected<void, std::string> start();

  McpHealth state() const;
  // Emits the current state as mcp:health.
  void replay_health() override;
  std::string health() const override { return std::string(mcp_health_text(state())); }
  std::optional<pid_t> pid() const;

  // Stops watching and ends the child. Emits nothing. Idempotent.
  void stop();

 private:
  void set_health(McpHealth h);
  void watch();
  void on_event(const zelk::shell::SidecarEvent& event);

  McpEventSink sink_;
  Options options_;

  std::mutex emit_mu_;
  mutable std::mutex mu_;
  std::condition_variable cv_;  // the child's end or stop()
  McpHealth health_ = McpHealth::Stopped;
  bool started_ = false;
  bool stopping_ = false;
  std::optional<zelk::shell::SidecarEvent> ended_;
  std::unique_ptr<zelk::shell::SidecarChild> child_;
  std::thread watcher_;
};

}  // namespace zelk::desktop
