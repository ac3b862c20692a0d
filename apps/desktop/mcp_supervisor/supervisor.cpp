/*
 * Runs one server child and turns its life into health states. start() spawns the child and then a
 * watcher thread; on_event() records the child's end in ended_ and wakes watch(), which picks the
 * next state. mu_ guards the state, the flags and the child, while emit_mu_ orders emissions and
 * is taken before mu_. stop() silences emission first, then joins the watcher, then releases the
 * child.
 */
#include "mcp_supervisor/supervisor.hpp"

#include <fmt/format.h>

#include "platform/child_env.hpp"
#include "platform/redact.hpp"
#include "zelk/core/log.hpp"

namespace zelk::desktop {
namespace {

constexpr std::string_view kTarget = "zelk.mcp.supervisor";
using zelk::shell::SidecarEvent;

std::string exit_text(const SidecarEvent& end) {
  if (end.code) return fmt::format("exit status {}", *end.code);
  if (end.signal) return fmt::format("signal {}", *end.signal);
  return "unknown status";
}

}  // namespace

McpSupervisor::McpSupervisor(McpEventSink sink, Options options)
    : sink_(std::move(sink)), options_(std::move(options)) {}

McpSupervisor::~McpSupervisor() { stop(); }

std::expected<std::filesystem::path, std::string> McpSupervisor::default_binary() {
  return zelk::shell::beside_executable("zelk-mcp-server");
}

McpHealth McpSupervisor::state() const {
  std::lock_guard lock(mu_);
  return health_;
}

// An ended child stays in child_ until stop(), so ended_ is checked too; otherwise the pid of a
// dead process would be returned.
std::optional<pid_t> McpSupervisor::pid() const {
  std::lock_guard lock(mu_);
  if (!child_ || ended_) return std::nullopt;
  return child_->pid();
}

void McpSupervisor::set_health(McpHealth h) {
  // One lock across the change and its emission keeps events in state order,
  // also against a concurrent replay_health().
  std::lock_guard emit(emit_mu_);
  {
    std::lock_guard lock(mu_);
    // Once stop() has begun, transitions are dropped and health_ keeps its last value.
    if (stopping_) return;
    health_ = h;
  }
  // mu_ is free here, so the sink may call state() or pid(); it must not call replay_health(),
  // which needs the emit_mu_ still held.
  if (sink_) sink_(kMcpHealthEvent, nlohmann::ordered_json(std::string(mcp_health_text(h))));
}

void McpSupervisor::replay_health() {
  std::lock_guard emit(emit_mu_);
  const McpHealth h = state();
  if (sink_) sink_(kMcpHealthEvent, nlohmann::ordered_json(std::string(mcp_health_text(h))));
}

std::expected<void, std::string> McpSupervisor::start() {
  {
    std::lock_guard lock(mu_);
    // A repeated call returns success even when the first one failed.
    if (started_) return {};
    started_ = true;
  }
  set_health(McpHealth::Starting);

  platform::ChildEnv env;
  zelk::shell::SidecarOptions options{.args = {}, .env = env.entries(), .own_process_group = true};
  auto child = zelk::shell::spawn_sidecar(options_.binary, std::move(options),
                                          [this](const SidecarEvent& e) { on_event(e); });
  if (!child) {
    std::string why = child.error();
    // An empty path is not absolute either, so it gets this message too.
    if (!options_.binary.is_absolute()) why = fmt::format("server path `{}` is not absolute", options_.binary.string());
    core::log::error(kTarget, fmt::format("MCP server could not be started: {}", why));
    set_health(McpHealth::Failed);
    return std::unexpected(std::move(why));
  }
  const pid_t pid = (*child)->pid();
  {
    std::lock_guard lock(mu_);
    child_ = std::move(*child);
  }
  core::log::info(kTarget, fmt::format("MCP server started (pid {})", pid));
  // A child that has already died is still noticed, because watch() tests ended_ before it sleeps.
  watcher_ = std::thread([this] { watch(); });
  return {};
}

void McpSupervisor::on_event(const SidecarEvent& e) {
  switch (e.kind) {
    case SidecarEvent::Kind::Stdout:
      break;  // the desktop sends no requests, so nothing the server prints is an answer
    case SidecarEvent::Kind::Stderr: {
      std::string_view line = e.text;
      if (line.find_first_not_of(" \t") == std::string_view::npos) break;
      core::log::info(kTarget, fmt::format("mcp-server: {}", platform::redact(line)));
      break;
    }
    case SidecarEvent::Kind::Error:
      core::log::error(kTarget, fmt::format("MCP server companion: {}", e.text));
      break;
    case SidecarEvent::Kind::Terminated: {
      std::lock_guard lock(mu_);
      ended_ = e;
      cv_.notify_all();
      break;
    }
  }
}

void McpSupervisor::watch() {
  std::unique_lock lock(mu_);
  // Running means the grace ran out with neither event. With 1000 ms, an exit after 300 ms fails
  // the start-up even with status 0.
  cv_.wait_for(lock, options_.grace, [&] { return stopping_ || ended_.has_value(); });
  if (stopping_) return;
  if (ended_) {
    const std::string why = exit_text(*ended_);
    // set_health() locks mu_ itself, so it has to be released first.
    lock.unlock();
    core::log::error(kTarget, fmt::format("MCP server exited during start-up ({})", why));
    set_health(McpHealth::Failed);
    return;
  }
  lock.unlock();
  set_health(McpHealth::Running);
  lock.lock();
  cv_.wait(lock, [&] { return stopping_ || ended_.has_value(); });
  if (stopping_) return;
  const SidecarEvent end = *ended_;
  lock.unlock();
  core::log::warn(kTarget, fmt::format("MCP server exited ({}); it is not restarted", exit_text(end)));
  // After a death by signal `code` is empty, which compares unequal to 0 and gives Failed.
  set_health(end.code == 0 ? McpHealth::Stopped : McpHealth::Failed);
}

void McpSupervisor::stop() {
  std::unique_ptr<zelk::shell::SidecarChild> child;
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    stopping_ = true;
    cv_.notify_all();
  }
  // Joined without mu_, which the watcher needs in order to wake and return.
  if (watcher_.joinable()) watcher_.join();
  {
    std::lock_guard lock(mu_);
    child = std::move(child_);
  }
  // Destroyed outside mu_, so that an event delivered during the teardown can still enter
  // on_event().
  child.reset();  // end of input, then the group is ended if it lingers
}

}  // namespace zelk::desktop
