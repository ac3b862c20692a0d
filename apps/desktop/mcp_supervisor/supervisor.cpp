#include "mcp_supervisor/supervisor.hpp"

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "byok/child_env.hpp"
#include "byok/redact.hpp"
#include "zelk/core/log.hpp"

namespace zelk::desktop {
namespace {

constexpr std::string_view kTarget = "zelk.mcp.supervisor";
constexpr size_t kMaxLogLine = 16 * 1024;

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::string exit_text(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("signal {}", WTERMSIG(status));
  return fmt::format("wait status {}", status);
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

McpSupervisor::McpSupervisor(McpEventSink sink, Options options)
    : sink_(std::move(sink)), options_(std::move(options)) {}

McpSupervisor::~McpSupervisor() { stop(); }

std::expected<std::filesystem::path, std::string> McpSupervisor::default_binary() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(fmt::format("cannot resolve /proc/self/exe: {}", ec.message()));
  return self.parent_path() / "zelk-mcp-server";
}

McpHealth McpSupervisor::state() const {
  std::lock_guard lock(mu_);
  return health_;
}

std::optional<pid_t> McpSupervisor::pid() const {
  std::lock_guard lock(mu_);
  if (pid_ <= 0 || reaped_) return std::nullopt;
  return pid_;
}

void McpSupervisor::set_health(McpHealth h) {
  // One lock across the change and its emission keeps events in state order,
  // also against a concurrent replay_health().
  std::lock_guard emit(emit_mu_);
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    health_ = h;
  }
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
    if (started_) return {};
    started_ = true;
  }
  set_health(McpHealth::Starting);

  auto fail = [this](std::string why) -> std::expected<void, std::string> {
    core::log::error(kTarget, fmt::format("MCP server could not be started: {}", why));
    set_health(McpHealth::Failed);
    return std::unexpected(std::move(why));
  };
  // A bare name would be run from the working directory: only a resolved path is started.
  if (!options_.binary.is_absolute()) {
    return fail(fmt::format("server path `{}` is not absolute", options_.binary.string()));
  }

  int in[2] = {-1, -1};
  int err[2] = {-1, -1};
  if (::pipe2(in, O_CLOEXEC) != 0) return fail(fmt::format("pipe: {}", std::strerror(errno)));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    const int e = errno;
    close_fd(in[0]);
    close_fd(in[1]);
    return fail(fmt::format("pipe: {}", std::strerror(e)));
  }
  const int stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd < 0) {
    const int e = errno;
    for (int* fd : {&in[0], &in[1], &err[0], &err[1]}) close_fd(*fd);
    return fail(fmt::format("eventfd: {}", std::strerror(e)));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

  const byok::ChildSpawnAttr attr(/*own_process_group=*/true);  // ended as a whole group on stop

  byok::ChildEnv env;
  const std::string binary = options_.binary.string();
  char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
  pid_t child = -1;
  // posix_spawn, not posix_spawnp: the path is used as given, PATH is never searched.
  const int rc = ::posix_spawn(&child, binary.c_str(), &actions, attr.get(), argv, env.envp());
  posix_spawn_file_actions_destroy(&actions);
  close_fd(in[0]);
  close_fd(err[1]);
  if (rc != 0) {
    close_fd(in[1]);
    close_fd(err[0]);
    ::close(stop_fd);
    return fail(fmt::format("{}: {}", binary, std::strerror(rc)));
  }

  {
    std::lock_guard lock(mu_);
    pid_ = child;
    stdin_fd_ = in[1];
    stderr_fd_ = err[0];
    stop_fd_ = stop_fd;
  }
  core::log::info(kTarget, fmt::format("MCP server started (pid {})", child));
  reader_ = std::thread([this, fd = err[0]] { drain_stderr(fd); });
  watcher_ = std::thread([this] { watch(); });
  return {};
}

McpSupervisor::Wait McpSupervisor::wait_exit(std::optional<std::chrono::milliseconds> limit) {
  const auto deadline = limit ? std::optional(std::chrono::steady_clock::now() + *limit) : std::nullopt;
  pid_t pid;
  int stop_fd;
  {
    std::lock_guard lock(mu_);
    pid = pid_;
    stop_fd = stop_fd_;
  }
  const int pid_fd = open_pidfd(pid);
  Wait result{WaitEnd::Timeout, 0};
  while (true) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) {
      std::lock_guard lock(mu_);
      reaped_ = true;
      result = {WaitEnd::Exited, r == pid ? status : 0};
      break;
    }
    int timeout_ms = pid_fd >= 0 ? -1 : 50;  // without a pidfd, poll the child
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      timeout_ms = timeout_ms < 0 ? static_cast<int>(left.count()) : std::min<int>(timeout_ms, static_cast<int>(left.count()));
    }
    pollfd fds[2] = {{stop_fd, POLLIN, 0}, {pid_fd, POLLIN, 0}};
    const int n = ::poll(fds, pid_fd >= 0 ? 2 : 1, timeout_ms);
    if (n < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      result = {WaitEnd::Stopped, 0};
      break;
    }
  }
  if (pid_fd >= 0) ::close(pid_fd);
  return result;
}

void McpSupervisor::watch() {
  const Wait early = wait_exit(options_.grace);
  if (early.end == WaitEnd::Stopped) return;
  if (early.end == WaitEnd::Exited) {
    core::log::error(kTarget, fmt::format("MCP server exited during start-up ({})", exit_text(early.status)));
    set_health(McpHealth::Failed);
    return;
  }
  set_health(McpHealth::Running);
  const Wait later = wait_exit(std::nullopt);
  if (later.end != WaitEnd::Exited) return;
  core::log::warn(kTarget, fmt::format("MCP server exited ({}); it is not restarted", exit_text(later.status)));
  const bool clean = WIFEXITED(later.status) && WEXITSTATUS(later.status) == 0;
  set_health(clean ? McpHealth::Stopped : McpHealth::Failed);
}

void McpSupervisor::drain_stderr(int fd) {
  int stop_fd;
  {
    std::lock_guard lock(mu_);
    stop_fd = stop_fd_;
  }
  std::string pending;
  auto emit_line = [](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return;
    core::log::info(kTarget, fmt::format("mcp-server: {}", byok::redact(line)));
  };
  char buf[4096];
  bool draining = false;  // after stop(): read what the child left, but never wait long
  while (true) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    const int n = ::poll(fds, draining ? 1 : 2, draining ? 200 : -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;  // drained
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
      draining = true;
      continue;
    }
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buf, static_cast<size_t>(got));
    size_t start = 0;
    for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      emit_line(std::string_view(pending).substr(start, nl - start));
    }
    pending.erase(0, start);
    if (pending.size() > kMaxLogLine) {
      emit_line(pending);
      pending.clear();
    }
  }
  emit_line(pending);
}

void McpSupervisor::stop() {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    stopping_ = true;
    if (stop_fd_ >= 0) {
      const uint64_t one = 1;
      (void)!::write(stop_fd_, &one, sizeof one);
    }
  }
  if (watcher_.joinable()) watcher_.join();

  pid_t pid;
  bool reaped;
  {
    std::lock_guard lock(mu_);
    close_fd(stdin_fd_);  // end of input: the server's own way to finish
    pid = pid_;
    reaped = reaped_;
  }
  if (pid > 0 && !reaped) {
    auto gone_within = [pid](std::chrono::milliseconds d) {
      const auto until = std::chrono::steady_clock::now() + d;
      while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return false;
    };
    if (!gone_within(std::chrono::milliseconds(2000))) {
      ::kill(-pid, SIGTERM);
      if (!gone_within(std::chrono::milliseconds(1000))) {
        ::kill(-pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
      }
    }
    std::lock_guard lock(mu_);
    reaped_ = true;
  }
  if (reader_.joinable()) reader_.join();
  std::lock_guard lock(mu_);
  close_fd(stderr_fd_);
  close_fd(stop_fd_);
}

}  // namespace zelk::desktop
